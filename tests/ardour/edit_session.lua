-- Loads a saved session, lets another process of the field edit its Astrel instances, then
-- saves and closes it. The two meet through files in a handshake folder: this script writes
-- "loaded" once the session runs, and saves once "edited" appears. Run by ardour7-lua with the
-- environment that ardour_session_test.py gives it.

dofile (os.getenv ("ASTREL_LUA_DIR") .. "/session_common.lua")

local folder = env ("ASTREL_SESSION_FOLDER")
local name = env ("ASTREL_SESSION_NAME")
local handshake = env ("ASTREL_HANDSHAKE_DIR")

local function exists (file)
    local found = io.open (handshake .. "/" .. file, "r")
    if found then
        found:close ()
    end
    return found ~= nil
end

startDummyEngine ()

local session = load_session (folder, name)
assert (session, "the session did not load")
print ("ASTREL loaded")

-- The engine runs with the transport stopped, as when a user works between takes.
local out = assert (io.open (handshake .. "/loaded", "w"))
out:close ()

local edited = false
for _ = 1, 1200 do
    if exists ("edited") then
        edited = true
        break
    end
    ARDOUR.LuaAPI.usleep (100000)
end
assert (edited, "the other process never said it was done")

-- The instances apply what came on their next tick; on a busy machine that tick can come late
-- (a rename was once seen missing after one second while other tests ran beside this one).
ARDOUR.LuaAPI.usleep (3000000)
assert (session:save_state ("", false, false, false, false, false) == 0, "save failed")
saved ()
close_session ()
print ("ASTREL edited")
