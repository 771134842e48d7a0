-- The colour-customize figure, "fighter/customize": the demo fighters as the
-- customize menu shows them (GfxCustomizeNode). Character c owns three
-- actions, one per animation the menu cycles through: 3c + 1 the stance,
-- 3c + 2 walking on the spot, 3c + 3 the attacks in turn. The node sets the
-- actions itself; every action loops, so the figure never runs out of
-- cells and needs no state machine.
--
-- Cells are {frames, enter, frame, start time}; a number in an action jumps
-- to that cell. The images are those of fighter/customize.pcs
-- (tools/fighter_sprites/make_figure_banks.sh): twelve poses of fighter 00
-- (images 0 to 11), then the same twelve of fighter 01 (12 to 23).
--
-- The figure draws no random numbers: it lives outside the battle and
-- updates only in drawn frames.

-- The figure reacts to no events (fighter/Game_event.lua numbers them).
GAME_EVENT = {}

local POSES_PER_FIGHTER = 12
local POSE = { idle = 0, walk = 2, windup = 6, strike = 7, recover = 8, light = 9, special = 10 }
-- Draw kind 0, the paletted body.
local PRIORITY = 10

local function pose(character, name, offset)
  local image = character * POSES_PER_FIGHTER + POSE[name] + (offset or 0)
  return function(obj) obj:SetImage(image, 0, 0, 1, 1, 0, PRIORITY, 1, 1, 1, 1) end
end

local function stance(character)
  return {
    name = "stance " .. character,
    { 30, nil, pose(character, "idle"), 0 },
    { 30, nil, pose(character, "idle", 1), 30 },
    1,
  }
end

local function walk(character)
  return {
    name = "walk " .. character,
    { 8, nil, pose(character, "walk"), 0 },
    { 8, nil, pose(character, "walk", 1), 8 },
    { 8, nil, pose(character, "walk", 2), 16 },
    { 8, nil, pose(character, "walk", 3), 24 },
    1,
  }
end

local function attacks(character)
  return {
    name = "attacks " .. character,
    { 6, nil, pose(character, "windup"), 0 },
    { 10, nil, pose(character, "strike"), 6 },
    { 8, nil, pose(character, "recover"), 16 },
    { 20, nil, pose(character, "idle"), 24 },
    { 10, nil, pose(character, "light"), 44 },
    { 20, nil, pose(character, "idle"), 54 },
    { 10, nil, pose(character, "special"), 74 },
    { 12, nil, pose(character, "special", 1), 84 },
    { 24, nil, pose(character, "idle"), 96 },
    1,
  }
end

local DEMO_CHARACTERS = 2
actions = {}
for character = 0, DEMO_CHARACTERS - 1 do
  actions[3 * character + 1] = stance(character)
  actions[3 * character + 2] = walk(character)
  actions[3 * character + 3] = attacks(character)
end

moves = {}
variables = {}
