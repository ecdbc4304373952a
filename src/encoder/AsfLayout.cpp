#include "encoder/AsfLayout.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace korvanet {
namespace {

const QByteArray FilePropertiesGuid = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
const QByteArray DataObjectGuid = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
constexpr int FileFlagsOffset = 88; // from the start of the file properties object
constexpr int ObjectSizeOffset = 16;
constexpr quint32 BroadcastFlag = 1;
// The data object's own head (GUID, size, file id, packet count, two reserved bytes).
// A live stream gives this as the object's size: the packets that follow have no
// known end. VLC's ASF reader refuses any object smaller than 24 bytes, so 0 would
// send it to another reader that loses its clock every few seconds.
constexpr quint64 DataObjectHeadSize = 50;

// Per frame: the multiple-payload header with 8 bytes of replicated data; per
// packet: error correction, length and time fields.
constexpr int PayloadOverhead = 17;
constexpr int PacketOverhead = 16;
constexpr int MaxPacketSize = 3200;

} // namespace

bool PatchBroadcastHeader(QByteArray &header)
{
    const qsizetype props = header.indexOf(FilePropertiesGuid);
    const qsizetype data = header.indexOf(DataObjectGuid);
    if (props < 0 || data < 0 || props + FileFlagsOffset + 4 > header.size()
        || data + ObjectSizeOffset + 8 > header.size())
        return false;
    qToLittleEndian<quint32>(BroadcastFlag, header.data() + props + FileFlagsOffset);
    qToLittleEndian<quint64>(DataObjectHeadSize, header.data() + data + ObjectSizeOffset);
    return true;
}

int ChooseAsfPacketSize(int bytesPerFrame, double frameSeconds)
{
    const int perFrame = bytesPerFrame + PayloadOverhead;
    const int fit = std::max(1, (MaxPacketSize - PacketOverhead) / perFrame);
    const int wanted = std::max(1, int(std::ceil(0.25 / std::max(frameSeconds, 0.001))));
    const int frames = std::min(fit, wanted);
    return std::max(100, frames * perFrame + PacketOverhead);
}

void WriteMmshChunkHead(char *to, char type, quint32 sequence, qsizetype payloadSize)
{
    const auto length = quint16(payloadSize + 8);
    to[0] = '$';
    to[1] = type;
    qToLittleEndian<quint16>(length, to + 2);
    qToLittleEndian<quint32>(sequence, to + 4);
    // The header chunk carries the flags FFmpeg's own streaming muxer sets.
    qToLittleEndian<quint16>(type == 'H' ? 0x0c00 : 0, to + 8);
    qToLittleEndian<quint16>(length, to + 10);
}

QByteArray MmshChunkHead(char type, quint32 sequence, qsizetype payloadSize)
{
    QByteArray chunk(MmshChunkHeadSize, Qt::Uninitialized);
    WriteMmshChunkHead(chunk.data(), type, sequence, payloadSize);
    return chunk;
}

QByteArray MmshChunk(char type, quint32 sequence, const QByteArray &payload)
{
    return MmshChunkHead(type, sequence, payload.size()) + payload;
}

} // namespace korvanet
