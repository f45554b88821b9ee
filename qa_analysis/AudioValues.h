#pragma once

#include "KFFrames.h"

#include <cstdint>
#include <cstring>

// Readings of single values of decoded audio blocks, shared by the sound tests.

// The block formats, numbered as KFAudioSample::sampleFormat.
enum AudioSampleFormat { Unsigned8 = 0, Signed16 = 1, Signed32 = 2 };

// The raw value at `index` of a block whose samples are of type T (the block
// owns unaligned bytes).
template <typename T> T sampleAt(const KFAudioSample& block, int index)
{
    T value;
    std::memcpy(&value, block.data + static_cast<size_t>(index) * sizeof(T), sizeof(T));
    return value;
}

// An unsigned 8-bit sample as a signed value: a byte below 128 stays as it
// is, a byte of 128 or more becomes byte - 255.
int getIntValue(uint8_t byte);

// The value at `index` as a fraction of full scale, in single precision:
// signed 16-bit x 2^-15, signed 32-bit x 2^-31, unsigned 8-bit
// getIntValue x 2^-7; 0 for any other format.
float getAudioValue(const KFAudioSample& block, int index);

// `count` values of the block as fractions of full scale as a loudness meter
// reads them (unsigned 8-bit as (byte - 128) / 128, the signed formats as
// getAudioValue reads them but in double precision before rounding): the
// values at first, first + stride, ... into out[0], out[outStride], ...;
// zeros for any other format.
void getFullScaleValues(const KFAudioSample& block, int first, int stride, int count, float* out, int outStride);

// The magnitude of the value at `index` as an integer: |signed 16-bit|,
// |signed 32-bit|, |getIntValue| for unsigned 8-bit; 0 for other formats.
float getRealAudioValue(const KFAudioSample& block, int index);

// The dynamic range of a sample format in dB (6.0206 x bits + 1.7609 for 7,
// 16 and 32 bits); 0 for any other format.
float getDynamicRange(int sampleFormat);
