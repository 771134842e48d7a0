-- The demo stage's object bank, "bg/bg00_object": the audience, a front
-- row ("spectator") and a back row ("spectator_far"). Images are those of
-- bg00_object.pcs (tools/stage_layers): 0 the spectator, standing on its
-- origin.
--
-- A spectator stands until the battle calls: it cheers (bobs) when a round
-- starts or a winner is called, and jumps on the round call, the knock-out
-- call and a camera quake. The stage speeds its steps up on the calls.
-- Cells are {frames, enter, frame}; a number in an action loops to that
-- cell, an action without one ends and posts "アクション終了".

-- The crowd draws into the stage's background layer, which the battle scene
-- lays under the fighters. Within that layer it takes the panels' priority,
-- so it comes after the panels of its own plane and the farther ones (the
-- sky would cover anything drawn before it) and before nearer planes.
local PRIORITY = 0

-- Event numbers: the positions of the names in fighter/Game_event.lua.
local EV = {
  action_end = 3,     -- "アクション終了"
  quake = 90,         -- "BG-観客用地震"
  round_start = 92,   -- "BG-ラウンドスタート"
  round_call = 93,    -- "BG-ラウンドコール"
  ko_call = 94,       -- "BG-Ｋ．Ｏコール"
  winner_call = 95,   -- "BG-勝利者コール"
}

-- A spectator of the front row stands at this scale of its image, one of
-- the back row smaller and in the shade: the crowd stands behind the
-- fighting floor, farther off than the fighters.
local ROWS = {
  spectator = { first_action = 1, scale = 2, shade = 1 },
  spectator_far = { first_action = 4, scale = 1.6, shade = 0.7 },
}

-- The spectator lifted by this many units of its image. SetImage puts the
-- image point it is given on the object's origin, so a lift is the point
-- below the feet.
local function at(row, lift)
  return function(obj)
    obj:SetImage(0, 0, -lift, row.scale, row.scale, 0, PRIORITY, row.shade, row.shade, row.shade, 1)
  end
end

-- Each row's actions: standing, cheering (bobbing) and jumping.
local ACT = { idle = 0, cheer = 1, jump = 2 }

actions = {}
for _, row in pairs(ROWS) do
  actions[row.first_action + ACT.idle] = { name = "idle", { 60, nil, at(row, 0) }, 1 }
  actions[row.first_action + ACT.cheer] = {
    name = "cheer",
    { 6, nil, at(row, 4) }, { 6, nil, at(row, 10) }, { 6, nil, at(row, 4) }, { 6, nil, at(row, 0) },
    { 6, nil, at(row, 4) }, { 6, nil, at(row, 10) }, { 6, nil, at(row, 4) }, { 6, nil, at(row, 0) },
  }
  actions[row.first_action + ACT.jump] = {
    name = "jump",
    { 4, nil, at(row, 12) }, { 4, nil, at(row, 24) }, { 6, nil, at(row, 32) }, { 4, nil, at(row, 24) },
    { 4, nil, at(row, 12) }, { 4, nil, at(row, 0) },
  }
end

moves = {}
variables = {}

local STATE = { idle = 1, cheer = 2, jump = 3 }

-- Every state reacts to the calls; cheering and jumping go back to
-- standing when their action ends.
local function reacting(state)
  state[EV.round_start] = STATE.cheer
  state[EV.winner_call] = STATE.cheer
  state[EV.round_call] = STATE.jump
  state[EV.ko_call] = STATE.jump
  state[EV.quake] = STATE.jump
  return state
end

objects = {}
for id, row in pairs(ROWS) do
  local first = row.first_action
  objects[id] = {
    states = {
      [STATE.idle] = reacting({ name = "idle" }),
      [STATE.cheer] = reacting({ name = "cheer", [EV.action_end] = STATE.idle }),
      [STATE.jump] = reacting({ name = "jump", [EV.action_end] = STATE.idle }),
    },
    behaviors = {
      [STATE.idle] = function(obj) return first + ACT.idle end,
      [STATE.cheer] = function(obj) return first + ACT.cheer end,
      [STATE.jump] = function(obj) return first + ACT.jump end,
    },
  }
end
