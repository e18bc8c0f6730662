-- Loads a saved session, rolls, saves it again and closes it. Run by ardour7-lua with the
-- environment that ardour_session_test.py gives it.

dofile (os.getenv ("ASTREL_LUA_DIR") .. "/session_common.lua")

local folder = env ("ASTREL_SESSION_FOLDER")
local name = env ("ASTREL_SESSION_NAME")
local rollSeconds = tonumber (env ("ASTREL_ROLL_SECONDS"))

startDummyEngine ()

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
saved ()
close_session ()
print ("ASTREL saved")
