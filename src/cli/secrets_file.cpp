#include "cli/secrets_file.h"

#include "cli/switch_request.h"
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

namespace {

constexpr size_t kMaxSecretsBytes = 1 << 20;

// The bytes of the file, read only when no one but its owner may read it.
int readPrivateFile(const std::string& path, std::string& bytes, std::string& error) {
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) {
        error = path + " could not be read: " + fileErrorText(errno);
        return -1;
    }
    struct stat st {};
    int rc = ::fstat(fd, &st);
    if (rc == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = path + ": its group or others may read it (chmod 600 " + path + ")";
        rc = -1;
    } else if (rc != 0 || readAllBytes(fd, bytes, kMaxSecretsBytes) < 0) {
        error = path + " could not be read: " + fileErrorText(errno);
        rc = -1;
    } else if (bytes.size() > kMaxSecretsBytes) {
        error = path + ": larger than 1 MiB";
        rc = -1;
    }
    ::close(fd);
    return rc;
}

} // namespace

int SecretsFile::read(const std::string& path, std::string& error) {
    std::string bytes;
    int rc = readPrivateFile(path, bytes, error);
    size_t at = 0;
    for (int line = 1; rc == 0 && at < bytes.size(); ++line) {
        size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end;
        size_t stop = end > at && bytes[end - 1] == '\r' ? end - 1 : end;
        const size_t eq = bytes.find('=', at);
        const bool skipped = stop == at || bytes[at] == '#';
        bool isIp = false;
        const std::string mac =
                skipped || eq >= stop ? std::string() : targetKey(bytes.substr(at, eq - at), isIp);
        if (!skipped && (mac.empty() || isIp || stop - eq - 1 > kPasswordLineMax)) {
            error = path + ":" + std::to_string(line) +
                    ": MAC=PASSWORD expected (a MAC address, a password of at most 255 bytes)";
            rc = -1;
        } else if (!skipped) {
            std::string& password = lines_.add();
            password.append(bytes, eq + 1, stop - eq - 1);
            byMac_[mac] = lines_.size() - 1;
        }
        at = end + 1;
    }
    wipeSecret(bytes);
    return rc;
}

const std::string* SecretsFile::passwordOf(const std::string& mac) const {
    const auto it = byMac_.find(mac);
    return it == byMac_.end() ? nullptr : &lines_[it->second];
}

} // namespace corvane
