#include "download/TARNDownloadHandler.h"

TARNDownloadHandler::~TARNDownloadHandler() = default;
