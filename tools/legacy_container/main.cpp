// The list files of the older controller's drive:
//   legacy_container write KIND FILE ID...   KIND: playlist, crate, recent, history; a crate
//                                            holds each id once
//   legacy_container dump FILE               {"count": as stored, "ids": [...], "crc": holds}
#include "legacy/container.h"
#include "legacy/drivefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

int usage()
{
    std::fprintf(stderr,
        "usage: legacy_container write playlist|crate|recent|history FILE ID...\n"
        "       legacy_container dump FILE\n");
    return 2;
}

int write(const std::string& kind, const char* file, int count, char** idTexts)
{
    if (kind != "playlist" && kind != "crate" && kind != "recent" && kind != "history")
        return usage();
    std::vector<unsigned> ids;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long id = std::strtoull(idTexts[i], &end, 10);
        if (errno || !end || *end || *idTexts[i] == '-' || id > 0xFFFFFFFFull)
            return usage();
        if (kind == "crate" && std::find(ids.begin(), ids.end(), id) != ids.end())
            continue;
        ids.push_back(static_cast<unsigned>(id));
    }
    if (!Legacy::replaceDriveFile(file, Legacy::containerBytes(ids))) {
        std::fprintf(stderr, "error: %s was not written\n", file);
        return 1;
    }
    return 0;
}

int dump(const char* file)
{
    std::vector<std::uint8_t> bytes;
    if (Legacy::readDriveFile(file, Legacy::kMaxContainerBytes, bytes) != Legacy::FileRead::Ok) {
        std::fprintf(stderr, "error: cannot read %s\n", file);
        return 1;
    }
    const auto ids = Legacy::containerIds(bytes.data(), bytes.size());
    std::string out
        = "{\"count\":" + std::to_string(bytes.size() >= 4 ? Legacy::readLe32(bytes.data()) : 0) + ",\"ids\":[";
    for (std::size_t i = 0; i < ids.size(); ++i)
        out += (i ? "," : "") + std::to_string(ids[i]);
    out += std::string("],\"crc\":") + (Legacy::containerCrcHolds(bytes.data(), bytes.size()) ? "true" : "false") + "}";
    std::printf("%s\n", out.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    if (command == "write" && argc >= 4)
        return write(argv[2], argv[3], argc - 4, argv + 4);
    if (command == "dump" && argc == 3)
        return dump(argv[2]);
    return usage();
}
