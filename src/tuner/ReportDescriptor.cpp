/*
 * Walks the descriptor item by item and keeps the global Report Size, Count and ID in a state that
 * Push and Pop save and restore. At each Output item it adds size times count to the bit total of
 * the current report id. The longest total, rounded up to bytes and with one id byte added, is the
 * answer.
 */
#include "tuner/ReportDescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace korvanet {
namespace {

enum ItemType { Main = 0, Global = 1, Local = 2 };

constexpr int TagOutput = 0x9;      // main
constexpr int TagReportSize = 0x7;  // global
constexpr int TagReportId = 0x8;    // global
constexpr int TagReportCount = 0x9; // global
constexpr int TagPush = 0xA;        // global
constexpr int TagPop = 0xB;         // global
constexpr quint8 LongItemPrefix = 0xFE;
constexpr int MaxLength = 0xFFFF;
constexpr quint64 MaxOutputBits = quint64(MaxLength) * 8;

struct GlobalState
{
    quint32 reportSize = 0;
    quint32 reportCount = 0;
    quint32 reportId = 0;
};

} // namespace

int outputReportLength(const QByteArray &descriptor)
{
    const auto byteAt = [&](qsizetype i) { return quint8(descriptor.at(i)); };
    GlobalState state;
    std::vector<GlobalState> stack;
    std::map<quint32, quint64> outputBits; // by report id

    qsizetype i = 0;
    while (i < descriptor.size()) {
        const quint8 prefix = byteAt(i);
        if (prefix == LongItemPrefix) {
            const qsizetype dataSize = i + 1 < descriptor.size() ? byteAt(i + 1) : 0;
            // A long item is the prefix, a size byte, a tag byte and its data. A prefix with no
            // size byte after it steps past the end, which ends the loop.
            i += 3 + dataSize;
            continue;
        }
        const int sizeCode = prefix & 0x3;
        // The low two bits give the data size, with code 3 meaning 4 bytes; the data is read
        // little-endian and never sign-extended.
        const qsizetype dataSize = sizeCode == 3 ? 4 : sizeCode;
        if (i + 1 + dataSize > descriptor.size())
            break; // a truncated item ends the descriptor
        quint32 data = 0;
        for (qsizetype b = 0; b < dataSize; ++b)
            data |= quint32(byteAt(i + 1 + b)) << (8 * b);
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        i += 1 + dataSize;

        if (type == Main && tag == TagOutput) {
            // Held below the largest length there is, so that no sum of a device's
            // sizes wraps round to a short report.
            quint64 &bits = outputBits[state.reportId];
            bits = std::min(MaxOutputBits, bits + std::min(MaxOutputBits, quint64(state.reportSize) * state.reportCount));
        } else if (type == Global) {
            switch (tag) {
            case TagReportSize:
                state.reportSize = data;
                break;
            case TagReportCount:
                state.reportCount = data;
                break;
            case TagReportId:
                state.reportId = data;
                break;
            case TagPush:
                stack.push_back(state);
                break;
            case TagPop:
                if (!stack.empty()) {
                    state = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }

    quint64 longest = 0;
    for (const auto &[id, bits] : outputBits)
        longest = std::max(longest, (bits + 7) / 8);
    if (outputBits.empty())
        return 0;
    // This adds the id byte and caps the result at 0xFFFF, so 16 data bytes give 17.
    return int(std::min<quint64>(longest + 1, MaxLength));
}

} // namespace korvanet
