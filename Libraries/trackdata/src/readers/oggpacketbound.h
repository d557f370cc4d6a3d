#pragma once
// A bound on one Ogg packet as a decoder's Ogg layer (libogg, under
// vorbisfile and libFLAC) gathers it: whole, page after page, however many
// pages it spans. The view follows the pages in what the decoder reads,
// through an Ogg sync of its own (which takes the pages libogg takes), and
// fails the decoder's reads from where a packet runs past its bound on,
// with a warning naming the file: that stream's audio is refused there and
// the decoder never holds more of the packet than the bound.
//
// A header packet (one that ends before any page of its stream tells a
// position) may hold what the tag readers take, kMaxOggHeaderBytes; an audio
// packet kMaxAudioPacketBytes, far above any real one.

#include "ulvo/file.h"

#include <ogg/ogg.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trackdata::ogg
{

// A Vorbis packet at the highest rates holds some tens of KB, an Opus
// packet at most 61 440 bytes by its format, a FLAC frame (65 535 samples of
// 8 channels of 32 bits, stored raw) about 2 MiB.
constexpr std::int64_t kMaxAudioPacketBytes = std::int64_t(4) << 20;

// The pages of bytes read in order and the packet each stream has open.
class PacketWalk
{
public:
    // Streams followed at once; a file that keeps more packets open is refused.
    static constexpr std::size_t kMaxStreams = 64;

    PacketWalk();
    ~PacketWalk();
    PacketWalk(const PacketWalk&) = delete;
    PacketWalk& operator=(const PacketWalk&) = delete;

    // Bytes that follow on from the last ones taken; false once a packet
    // has run past its bound (from then on).
    bool take(const char* bytes, std::int64_t count);
    // The next bytes come from elsewhere in the file: the walk looks for a
    // page again and, as the decoder's stream does, starts its packets anew.
    void jump();
    bool overrun() const { return m_overrun; }

private:
    struct Stream {
        int serial = 0;
        std::int64_t open = 0; // bytes of its packet not yet ended
        bool inHeaders = false;
    };
    void walkPage(const ogg_page& page);
    Stream* streamOf(int serial);

    ogg_sync_state m_sync {};
    std::vector<Stream> m_streams;
    bool m_overrun = false;
};

// `file` for a decoder, its reads failing from where a packet runs past its
// bound (with a warning naming the file).
ulvo::refptr<ulvoFile> packetBoundedView(const ulvo::refptr<ulvoFile>& file);
// Why the reads of `view` (one packetBoundedView made) are refused; empty
// while they are not, and for any other file.
std::string refusalOf(const ulvoFile& view);

} // namespace trackdata::ogg
