-- The character-select figures, "fighter/char_sel": the demo fighters as
-- the select and order screens show them (GfxCharaSelNode). Character c
-- owns two actions: 2c + 1, the figure shown while the cursor rests on it,
-- and 2c + 2, the pose of an order decision, which settles back into the
-- stance. The node sets the actions itself; every action loops, so the
-- figure never runs out of cells and needs no state machine.
--
-- Cells are {frames, enter, frame, start time}; a number in an action jumps
-- to that cell. The images are those of fighter/char_sel.pcs
-- (tools/fighter_sprites/make_figure_banks.sh): twelve poses of fighter 00
-- (images 0 to 11), then the same twelve of fighter 01 (12 to 23).
--
-- The figures draw no random numbers: they live outside the battle and
-- update only in drawn frames.

-- The figures react to no events (fighter/Game_event.lua numbers them).
GAME_EVENT = {}

local POSES_PER_FIGHTER = 12
local POSE = { idle = 0, walk = 2, windup = 6, strike = 7, recover = 8, light = 9, special = 10 }
-- Draw kind 0, the paletted body; in front of anything else in the target.
local PRIORITY = 10

local function pose(character, name, offset)
  local image = character * POSES_PER_FIGHTER + POSE[name] + (offset or 0)
  return function(obj) obj:SetImage(image, 0, 0, 1, 1, 0, PRIORITY, 1, 1, 1, 1) end
end

-- The stance, breathing in and out.
local function shown(character)
  return {
    name = "shown " .. character,
    { 30, nil, pose(character, "idle"), 0 },
    { 30, nil, pose(character, "idle", 1), 30 },
    1,
  }
end

-- The decision: the fighter's attack, then the stance for good.
local function decided(character)
  return {
    name = "decided " .. character,
    { 6, nil, pose(character, "windup"), 0 },
    { 12, nil, pose(character, "strike"), 6 },
    { 8, nil, pose(character, "recover"), 18 },
    { 30, nil, pose(character, "idle"), 26 },
    { 30, nil, pose(character, "idle", 1), 56 },
    4,
  }
end

local DEMO_CHARACTERS = 2
actions = {}
for character = 0, DEMO_CHARACTERS - 1 do
  actions[2 * character + 1] = shown(character)
  actions[2 * character + 2] = decided(character)
end

moves = {}
variables = {}
