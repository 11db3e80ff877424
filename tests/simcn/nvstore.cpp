// Non-volatile store: see nvstore.h.
#include "tests/simcn/nvstore.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace simcn {

// Clears `values` first and fills it only after every line has parsed, so an error leaves it empty
// rather than half-loaded. For example, "1018/01 23010000" gives key 1018/01 with bytes 23 01 00
// 00.
std::string loadStore(const std::string& path, OdValues& values) {
    values.clear();
    std::ifstream in(path);
    if (!in)
        return "";
    OdValues read;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty())
            continue;
        unsigned index = 0, sub = 0;
        char hex[2 * ObjectDictionary::kMaxVariableSize + 2] = {};
        // n == 2 accepts a line with no value bytes, which saveStore writes for an empty entry as
        // "IIII/SS " with nothing after it.
        int n = std::sscanf(line.c_str(), "%4X/%2X %8193s", &index, &sub, hex);
        std::string digits = n == 3 ? hex : "";
        // line[4] == '/' demands exactly four index digits. An odd count of hex digits cannot form
        // byte pairs, so it is rejected.
        bool ok = (n == 2 || n == 3) && index <= 0xFFFF && sub <= 0xFF && digits.size() % 2 == 0 &&
                  line.size() >= 7 && line[4] == '/';
        std::vector<uint8_t> bytes;
        for (size_t i = 0; ok && i < digits.size(); i += 2) {
            unsigned b = 0;
            ok = std::sscanf(digits.c_str() + i, "%2X", &b) == 1;
            bytes.push_back(static_cast<uint8_t>(b));
        }
        if (!ok)
            return path + ":" + std::to_string(lineNo) + ": bad store line";
        read[odKey(static_cast<uint16_t>(index), static_cast<uint8_t>(sub))] = bytes;
    }
    values = std::move(read);
    return "";
}

std::string saveStore(const std::string& path, const OdValues& values) {
    std::string tmp = path + ".tmp";
    {
        // The inner scope closes the temporary file before the rename, so `path` holds either the
        // old file or the complete new one.
        std::ofstream out(tmp, std::ios::trunc);
        if (!out)
            return "cannot write " + tmp;
        for (const auto& [key, bytes] : values) {
            char head[16];
            // The upper byte of the key is the index and the lower byte is the sub-index, which
            // matches the format loadStore reads.
            std::snprintf(head, sizeof head, "%04X/%02X ", key >> 8, key & 0xFF);
            out << head;
            for (uint8_t b : bytes) {
                char h[3];
                std::snprintf(h, sizeof h, "%02X", b);
                out << h;
            }
            out << '\n';
        }
        if (!out.flush())
            return "cannot write " + tmp;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return "cannot replace " + path;
    return "";
}

}  // namespace simcn
