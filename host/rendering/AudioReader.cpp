#include "AudioReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Programs writing to a pipe cannot know the length and leave the largest size (or 0) there.
bool isUnknownLength(unsigned long long claimed) {
    return claimed == 0 || claimed == 0xFFFFFFFFull || claimed >= 0x7FFFFFFFFFFFFFFFull;
}

// libsndfile reads a file whose header claims more than the file holds as far as it goes, and
// says so only in its log, as "NAME : CLAIMED (should be HELD)", whatever the format (the data
// chunk of a WAV, the data size of an AU, the RIFF of a W64 or RF64, ...). A size claimed
// larger than what is there means the file was cut short; a smaller one, that bytes follow.
bool claimsMoreThanHeld(const std::string& line) {
    std::size_t colon = line.find(':');
    std::size_t should = line.find("(should be ");
    if (colon == std::string::npos || should == std::string::npos || should < colon) return false;
    char* end = nullptr;
    unsigned long long claimed = std::strtoull(line.c_str() + colon + 1, &end, 0);
    if (end == line.c_str() + colon + 1) return false;
    unsigned long long held = std::strtoull(line.c_str() + should + 11, nullptr, 0);
    return claimed > held && !isUnknownLength(claimed);
}

bool headerClaimsMore(SNDFILE* file) {
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()));
    log.resize(log.find('\0'));
    for (std::size_t line = 0; line < log.size();) {
        std::size_t end = std::min(log.find('\n', line), log.size());
        if (claimsMoreThanHeld(log.substr(line, end - line))) return true;
        line = end + 1;
    }
    return false;
}

// libsndfile reads a pipe only as far as a header that gives the length allows. A stream that
// cannot tell its length (a WAV written to a pipe) is copied whole to an unnamed temporary
// file first, which is read like any file.
int openSeekable(const std::string& path) {
    int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return -1;
    struct stat status {};
    if (::fstat(source, &status) == 0 && S_ISREG(status.st_mode)) return source;
    std::FILE* copy = std::tmpfile();
    if (copy == nullptr) {
        ::close(source);
        throw std::runtime_error("cannot copy the stream " + path +
                                 " to a temporary file: " + std::strerror(errno));
    }
    int spool = ::dup(fileno(copy));
    std::fclose(copy);
    char buffer[65536];
    for (ssize_t got; (got = ::read(source, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || ::write(spool, buffer, std::size_t(got)) != got) {
            int error = errno;
            ::close(source);
            ::close(spool);
            throw std::runtime_error("cannot copy the stream " + path +
                                     " to a temporary file: " + std::strerror(error));
        }
    }
    ::close(source);
    ::lseek(spool, 0, SEEK_SET);
    return spool;
}
} // namespace

AudioReader::AudioReader(const std::string& filePath) : path(filePath) {
    int fd = openSeekable(path);
    file = fd < 0 ? nullptr : sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        std::string why = fd < 0 ? std::strerror(errno) : sf_strerror(nullptr);
        throw std::runtime_error("cannot open " + path + ": " + why);
    }
    if (info.channels < 1 || info.frames < 0) {
        sf_close(file);
        throw std::runtime_error(path + " holds no audio");
    }
    if (headerClaimsMore(file)) {
        sf_close(file);
        throw std::runtime_error(path + " is cut short: reading stopped at frame " +
                                 std::to_string(info.frames) + ", before the end its header gives");
    }
    if (info.frames == SF_COUNT_MAX) countToTheEnd();
}

AudioReader::~AudioReader() { sf_close(file); }

// libsndfile gives the largest count for a file whose length it cannot tell, such as an Ogg
// file cut before its last page: it is decoded to where it ends, and read again from the start.
void AudioReader::countToTheEnd() {
    std::vector<float> scratch(4096 * std::size_t(info.channels));
    sf_count_t counted = 0;
    for (sf_count_t got; (got = sf_readf_float(file, scratch.data(), 4096)) > 0;)
        counted += got;
    if (sf_error(file) != SF_ERR_NO_ERROR || sf_seek(file, 0, SEEK_SET) != 0) {
        std::string why = sf_strerror(file);
        sf_close(file);
        throw std::runtime_error("cannot tell the length of " + path + ": " + why);
    }
    info.frames = counted;
}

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
