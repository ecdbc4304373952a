#pragma once

#include <QByteArray>

namespace korvanet {

// The header a live client gets: the muxer's header with its data-object size set
// to the object's own 50-byte head and its file flags to "broadcast" only, which
// players take as a live stream of unknown length. False when the header lacks
// either object.
bool PatchBroadcastHeader(QByteArray &header);

// An ASF packet size for frames of `bytesPerFrame`: the muxer never splits a frame
// across packets, so a packet holds a whole number of frames with little padding,
// about a quarter second of audio and never more than the muxer's default 3200.
int ChooseAsfPacketSize(int bytesPerFrame, double frameSeconds);

// MMS-over-HTTP framing: a 4-byte chunk head (type, length) and an 8-byte extension
// (sequence number, flags, length again) before each header or data packet.
constexpr qsizetype MmshChunkHeadSize = 12;
QByteArray MmshChunkHead(char type, quint32 sequence, qsizetype payloadSize);
// The same head written to `to`, which has room for MmshChunkHeadSize bytes.
void WriteMmshChunkHead(char *to, char type, quint32 sequence, qsizetype payloadSize);
QByteArray MmshChunk(char type, quint32 sequence, const QByteArray &payload);

} // namespace korvanet
