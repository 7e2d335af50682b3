-- The keepsake scene's Lua. The start script runs it with
--     script keepsake.lua
-- It counts the games played in the global variable *keepsakeGames (a name that begins with a
-- star is kept in SaveData/global0.xml, so the count goes on from one game to the next) and
-- shows a different keepsake in each game, through engine command lines.

local keepsakes = { "cg/keepsake_sun.png", "cg/keepsake_moon.png", "cg/keepsake_leaf.png" }

-- The first time there is no such variable: orvGetVar gives "_VALUE_DOES_NOT_EXIST".
local games = tonumber(orvGetVar("*keepsakeGames")) or 0
games = games + 1
orvSetVar("*keepsakeGames", games)

local picture = keepsakes[(games - 1) % #keepsakes + 1]
-- cg0 makes the picture transparent, ready for the fade-in.
orvCmd("cg0 keepsake " .. picture .. " 520 240 7")
orvCmd("fadein keepsake 600")
orvPrint("[keepsake.lua] game " .. games .. ": the keepsake is " .. picture .. "\n")
