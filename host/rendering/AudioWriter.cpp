#include "AudioWriter.h"

#include <stdexcept>

AudioWriter::AudioWriter(const std::string& filePath, int sampleRate, int format) : path(filePath) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = format;
    if (!sf_format_check(&info)) throw std::runtime_error("cannot write stereo audio to " + path);
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot open " + path + ": " + sf_strerror(nullptr));
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    if (file != nullptr) sf_close(file);
}

void AudioWriter::write(const float* left, const float* right, std::size_t count) {
    interleaved.resize(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    if (sf_writef_float(file, interleaved.data(), sf_count_t(count)) != sf_count_t(count))
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(file));
}

void AudioWriter::close() {
    int status = sf_close(file);
    file = nullptr;
    if (status != 0)
        throw std::runtime_error("cannot complete " + path + ": " + sf_error_number(status));
}
