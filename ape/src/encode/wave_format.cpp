// FillWaveFormatEx: the wave-format record from tag, rate, bits and channels.
// Only fills the record; whether the encoder accepts it is decided at Start.
#include "MACLib.h"

namespace APE {

int FillWaveFormatEx(WAVEFORMATEX *pWaveFormatEx, int nFormatTag, int nSampleRate, int nBitsPerSample,
                     int nChannels) {
    if (pWaveFormatEx == nullptr) return ERROR_INVALID_PARAMETER;
    pWaveFormatEx->cbSize = 0;
    pWaveFormatEx->wFormatTag = static_cast<uint16_t>(nFormatTag);
    pWaveFormatEx->nSamplesPerSec = static_cast<uint32_t>(nSampleRate);
    pWaveFormatEx->wBitsPerSample = static_cast<uint16_t>(nBitsPerSample);
    pWaveFormatEx->nChannels = static_cast<uint16_t>(nChannels);
    pWaveFormatEx->nBlockAlign = static_cast<uint16_t>((nBitsPerSample / 8) * nChannels);
    pWaveFormatEx->nAvgBytesPerSec =
        static_cast<uint32_t>(pWaveFormatEx->nBlockAlign) * static_cast<uint32_t>(nSampleRate);
    return ERROR_SUCCESS;
}

}  // namespace APE
