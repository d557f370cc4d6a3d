#include "jackserver.h"

#ifdef ULVO_HAVE_JACK
#include <jack/jack.h>
#endif

namespace ulvoAudio
{

unsigned jackServerBufferSize()
{
#ifdef ULVO_HAVE_JACK
    jack_status_t status {};
    jack_client_t* client = jack_client_open("ulvo-probe", JackNoStartServer, &status);
    if (!client)
        return 0;
    const jack_nframes_t frames = jack_get_buffer_size(client);
    if (jack_client_close(client) != 0)
        return 0;
    return static_cast<unsigned>(frames);
#else
    return 0;
#endif
}

} // namespace ulvoAudio
