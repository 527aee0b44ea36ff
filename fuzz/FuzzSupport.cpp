#include "FuzzSupport.h"

#include "platform/String.h"
#include "platform/UserInterface.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

class CSilentUserInterface : public CUserInterface {
public:
    void ShowMessage(const std::string &, const std::string &) override {}
    void ShowError(const std::string &) override {}
};

void RemoveFolder() noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(PrepareFuzzProcess(), ignored);
}

std::string MakeFolder() {
    SetUpLocale();
    std::string pattern = (std::filesystem::temp_directory_path() / "ubix-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
        std::perror("ubix fuzz: working folder");
        std::abort();
    }
    return pattern;
}

} // namespace

const std::string &PrepareFuzzProcess() {
    static const std::string folder = MakeFolder();
    static CSilentUserInterface ui;
    static CUserInterfaceScope scope(ui);
    static const bool registered = std::atexit(RemoveFolder) == 0;
    (void)registered;
    return folder;
}

void WriteFileBytes(const std::string &path, const void *data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    const auto *p = static_cast<const char *>(data);
    while (ok && size > 0) {
        const ssize_t n = ::write(fd, p, size);
        ok = n > 0;
        if (ok) {
            p += n;
            size -= static_cast<size_t>(n);
        }
    }
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (!ok) {
        std::perror(path.c_str());
        std::abort();
    }
}
