#include "AudioReader.h"

#include <algorithm>
#include <stdexcept>

namespace {
// Programs writing to a pipe cannot know the length and leave the largest size (or 0) there.
bool isUnknownLength(const std::string& line) {
    std::size_t colon = line.find(':');
    std::string claimed = line.substr(colon + 1, line.find('(') - colon - 1);
    claimed.erase(0, claimed.find_first_not_of(' '));
    claimed.erase(claimed.find_last_not_of(' ') + 1);
    return claimed == "4294967295" || claimed == "0";
}

// libsndfile shortens a WAV or AIFF whose data chunk claims more than the file holds to what is
// there, and says so only in its log, as "data : CLAIMED (should be HELD)".
bool headerClaimsMore(SNDFILE* file) {
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()));
    for (std::size_t line = 0; line < log.size() && log[line] != '\0';) {
        std::size_t end = log.find('\n', line);
        if (end == std::string::npos) end = log.size();
        std::size_t start = log.find_first_not_of(' ', line);
        std::string text = log.substr(start, end - std::min(start, end));
        if (text.compare(0, 4, "data") == 0 || text.compare(0, 4, "SSND") == 0)
            if (text.find("(should be") != std::string::npos && !isUnknownLength(text)) return true;
        line = end + 1;
    }
    return false;
}
} // namespace

AudioReader::AudioReader(const std::string& filePath) : path(filePath) {
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot open " + path + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.frames < 0) {
        sf_close(file);
        throw std::runtime_error(path + " holds no audio");
    }
    if (headerClaimsMore(file)) {
        sf_close(file);
        throw std::runtime_error(path + " is cut short: reading stopped at frame " +
                                 std::to_string(info.frames) + ", before the end its header gives");
    }
}

AudioReader::~AudioReader() { sf_close(file); }

void AudioReader::read(float* left, float* right, std::size_t count) {
    auto wanted =
        std::size_t(std::clamp<std::int64_t>(info.frames - position, 0, std::int64_t(count)));
    auto stride = std::size_t(info.channels);
    interleaved.resize(wanted * stride);
    sf_count_t got = wanted == 0 ? 0 : sf_readf_float(file, interleaved.data(), sf_count_t(wanted));
    // A file cut short or damaged mid-way must not pass as a shorter piece of audio.
    if (got != sf_count_t(wanted) || sf_error(file) != SF_ERR_NO_ERROR)
        throw std::runtime_error(path + ": reading stopped at frame " +
                                 std::to_string(position + std::max<sf_count_t>(got, 0)) + " of " +
                                 std::to_string(info.frames) + " (" + sf_strerror(file) + ")");
    std::size_t second = stride > 1 ? 1 : 0;
    for (std::size_t i = 0; i < wanted; ++i) {
        left[i] = interleaved[i * stride];
        right[i] = interleaved[i * stride + second];
    }
    std::fill(left + wanted, left + count, 0.0f);
    std::fill(right + wanted, right + count, 0.0f);
    position += std::int64_t(wanted);
}
