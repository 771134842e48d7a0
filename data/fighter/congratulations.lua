-- The figures of the congratulations screen, "fighter/congratulations": the
-- two demo fighters (characters 0 and 1) as the ending's line nodes show
-- them. Character c owns the six actions 6c + 1 to 6c + 6: idle, victory
-- pose, falling into view, landing, walking in and arriving. The nodes set
-- the actions, place the figures and watch them cross their marks; the
-- falls and the walks move by the moves below. Nothing here draws at
-- random: the screen is drawn state only.
--
-- Cells are {frames, enter, frame, start time}; a number at the end of an
-- action jumps back to that cell (a loop); an action without one ends after
-- its last cell.

-- Event numbers: the positions of the names in fighter/Game_event.lua. The
-- figures have no state machine; an action that runs out of cells posts
-- this event, which nothing here answers.
GAME_EVENT = {
  ["アクション終了"] = 3,
}

-- Image numbers of fighter/congratulations.pcs: ten images of each fighter
-- from its sprites (tools/fighter_sprites/README.md), fighter 00 first,
-- packed paletted with
--   tarn_pcs_pack --skip-empty --paletted -o congratulations.pcs --origin 128,250 \
--     <for 00, then 01: idle_0 idle_1 walk_0 walk_1 walk_2 walk_3 jump_air jump_land attack_strike special_1>
local IMAGES_PER_CHARACTER = 10
local IMG = { idle = 0, walk = 2, air = 6, land = 7, strike = 8, pose = 9 }
local CHARACTERS = 2
local PRIORITY = 10

-- Move numbers as SetMoveVx and SetMoveVy take them; figure units a frame,
-- x to the front of the figure, y up.
local MOVE = { stop = 0, walk = 1, fall = 2 }
local WALK_SPEED = 8
local FALL_START, GRAVITY = -4, 0.8

local function constant(speed)
  return function() return speed end
end
moves = {
  [MOVE.stop + 1] = { constant(0), constant(0) },
  [MOVE.walk + 1] = { constant(WALK_SPEED), constant(WALK_SPEED) },
  [MOVE.fall + 1] = { constant(FALL_START), function(vy) return vy - GRAVITY end },
}

local function stand_still(obj)
  obj:SetMoveVx(MOVE.stop)
  obj:SetMoveVy(MOVE.stop)
end

-- The character's image at the figure's position, in the palette of its
-- figure (draw kind 0).
local function shower(c)
  local first = c * IMAGES_PER_CHARACTER
  return function(image)
    return function(obj) obj:SetImage(first + image, 0, 0, 1, 1, 0, PRIORITY, 1, 1, 1, 1) end
  end
end

actions = {}
for c = 0, CHARACTERS - 1 do
  local show = shower(c)
  local base = 6 * c
  actions[base + 1] = {
    name = "idle",
    { 30, stand_still, show(IMG.idle), 0 },
    { 30, nil, show(IMG.idle + 1), 30 },
    1,
  }
  actions[base + 2] = {
    name = "victory",
    { 16, stand_still, show(IMG.strike) },
    { 40, nil, show(IMG.pose) },
  }
  actions[base + 3] = {
    name = "fall",
    { 60, function(obj) obj:SetMoveVy(MOVE.fall) end, show(IMG.air), 0 },
    1,
  }
  actions[base + 4] = {
    name = "landing",
    { 12, stand_still, show(IMG.land) },
    { 6, nil, show(IMG.idle) },
  }
  actions[base + 5] = {
    name = "walk",
    { 8, function(obj) obj:SetMoveVx(MOVE.walk) end, show(IMG.walk), 0 },
    { 8, nil, show(IMG.walk + 1), 8 },
    { 8, nil, show(IMG.walk + 2), 16 },
    { 8, nil, show(IMG.walk + 3), 24 },
    1,
  }
  actions[base + 6] = {
    name = "arrive",
    { 8, stand_still, show(IMG.idle + 1) },
    { 8, nil, show(IMG.idle) },
  }
end

variables = {}
