-- Loads a saved session, rolls, saves it again and closes it. Run by ardour7-lua with the
-- environment that ardour_session_test.py gives it.

local function env (name)
    local value = os.getenv (name)
    assert (value ~= nil and value ~= "", "missing " .. name)
    return value
end

local folder = env ("ASTREL_SESSION_FOLDER")
local name = env ("ASTREL_SESSION_NAME")
local rollSeconds = tonumber (env ("ASTREL_ROLL_SECONDS"))

-- Rolls until the transport has played the seconds (the Dummy backend runs in real time, but
-- falls behind on a busy machine), or a minute has passed.
local function rollFor (session, seconds)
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

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_device_name ("Sine Wave")
backend:set_sample_rate (48000)
backend:set_buffer_size (512)
assert (AudioEngine:start (false) == 0, "the audio engine did not start")

local session = load_session (folder, name)
assert (session, "the session did not load")
print ("ASTREL loaded")

rollFor (session, rollSeconds)

for route in session:get_routes ():iter () do
    local meter = route:peak_meter ()
    print ("ASTREL level " .. route:name () .. "|" .. meter:meter_level (0, ARDOUR.MeterType.MeterPeak))
end

session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (200000)

assert (session:save_state ("", false, false, false, false, false) == 0, "save failed")
close_session ()
print ("ASTREL saved")
