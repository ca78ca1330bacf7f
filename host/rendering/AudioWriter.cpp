/*
 * Writes interleaved stereo through libsndfile with clipping turned on, and turns its failures
 * into messages that name the file. The constructor checks the format and opens the file, write
 * interleaves and writes each block, and close finishes the file and reports what sf_close
 * returns. errno is cleared before each libsndfile call, so a system error is reported with its
 * own cause.
 */
#include "AudioWriter.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

AudioWriter::AudioWriter(const std::string& path, int sampleRate, int format,
                         const std::string& shownName)
    : name(shownName.empty() ? path : shownName), rate(sampleRate) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = format;
    // The format is checked for stereo at this rate before any file is created, so a refused
    // format leaves nothing on disk.
    if (!sf_format_check(&info)) throw std::runtime_error("cannot write stereo audio to " + name);
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot open " + name + ": " + sf_strerror(nullptr));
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
    // Cleared so that an errno left over from earlier calls is not blamed for this write.
    errno = 0;
    if (sf_writef_float(file, interleaved.data(), sf_count_t(count)) == sf_count_t(count)) {
        written = true;
        return;
    }
    // libsndfile words a failed write of the system as "System error" and an encoder that
    // refuses its settings, found only at the first write, as a format it does not recognise.
    if (sf_error(file) == SF_ERR_SYSTEM && errno != 0)
        throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
    // Only a failure before any block has succeeded is put down to the format; later failures give
    // libsndfile's own message.
    if (!written)
        throw std::runtime_error("cannot write " + name + ": its format does not take " +
                                 std::to_string(rate) + " Hz stereo audio (" + sf_strerror(file) +
                                 ")");
    throw std::runtime_error("cannot write " + name + ": " + sf_strerror(file));
}

void AudioWriter::close() {
    errno = 0;
    int status = sf_close(file);
    // Reset before the checks, so the destructor does not close the file a second time, even when
    // close throws.
    file = nullptr;
    if (status == SF_ERR_SYSTEM && errno != 0)
        throw std::runtime_error("cannot complete " + name + ": " + std::strerror(errno));
    if (status != 0)
        throw std::runtime_error("cannot complete " + name + ": " + sf_error_number(status));
}
