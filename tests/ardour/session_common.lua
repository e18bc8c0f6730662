-- What both session scripts share: their settings from the environment, the Dummy backend
-- with its sine input, and rolling for a span of session time. Loaded with dofile.

function env (name)
    local value = os.getenv (name)
    assert (value ~= nil and value ~= "", "missing " .. name)
    return value
end

-- Rolls until the transport has played the seconds (the Dummy backend runs in real time, but
-- falls behind on a busy machine), or a minute has passed.
function rollFor (session, seconds)
    local start = session:transport_sample ()
    local target = seconds * session:nominal_sample_rate ()
    session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    for _ = 1, 600 do
        if session:transport_sample () - start >= target then
            break
        end
        ARDOUR.LuaAPI.usleep (100000)
    end
    print ("ASTREL rolled samples " .. (session:transport_sample () - start))
end

function startDummyEngine ()
    local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
    assert (backend, "no Dummy backend")
    backend:set_device_name ("Sine Wave")
    backend:set_sample_rate (48000)
    backend:set_buffer_size (512)
    assert (AudioEngine:start (false) == 0, "the audio engine did not start")
end

-- Says, before the session closes, that it was saved: the test checks a saved session even when
-- Ardour dies while closing it, and says so.
function saved ()
    print ("ASTREL closing a saved session")
    io.stdout:flush ()
end
