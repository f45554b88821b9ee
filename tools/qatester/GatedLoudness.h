#pragma once

#include <optional>
#include <string>

// The gated integrated loudness of ITU-R BS.1770-4 / EBU R 128 (absolute gate
// -70 LKFS, relative gate -10 LU, 400 ms blocks with 75 % overlap,
// K-weighting for the stream's own sample rate) of the pair the engine's
// loudness test measures: channels 0 and 1 of stream 0 for stereo streams,
// streams 0 and 1 for mono streams. Over the whole programme. Nothing when
// the file has no such pair; minus infinity for silence.
std::optional<double> gatedLoudness(const std::string& file);
