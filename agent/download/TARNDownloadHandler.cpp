/*
 * Gives the transport base class its out-of-line virtual destructor.
 */
#include "TARNDownloadHandler.h"

TARNDownloadHandler::~TARNDownloadHandler() = default;
