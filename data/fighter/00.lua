-- Fighter 00: the brawler. A bank script of the animation objects: it
-- declares the actions (timed cells that set images and collision
-- rectangles), the move functions that drive the velocity, and two objects
-- with their state machines: "body", the fighter as a controller drives it
-- through events (also the bank's main object, the empty name, which the
-- battle makes for each side), "demo", which shows the first actions in
-- turn on its own, and "projectile", the slow ball of light the special
-- move throws.
--
-- Cells are {frames, enter, frame, start time}: enter runs when the cell
-- begins, frame on every step of it (images and rectangles are set again
-- on every step). A number in an action jumps to that cell, which makes a
-- loop; an action without one ends after its last cell and posts
-- "アクション終了". Cell functions and behaviours get the object's handle.

-- Event numbers: the positions of the names in fighter/Game_event.lua.
GAME_EVENT = {
  ["アイドル"] = 1,         -- nothing else happened this frame
  ["アクション終了"] = 3,   -- the action ran out of cells
  ["振り向き"] = 4,         -- the opponent stood behind at the start of the frame
  ["強攻撃Ｋ．Ｏ"] = 5,     -- knocked out (every frame while the health is gone)
  ["削りＫ．Ｏ"] = 6,       -- knocked out by chip damage (the same)
  ["ヒット"] = 8,           -- this fighter's blow landed
  ["ガードされた"] = 9,     -- this fighter's blow was guarded
  ["ニュートラル"] = 26,    -- every frame the fighters are held (between rounds)
  ["垂直Ｊ"] = 29,          -- jump straight up
  ["前進"] = 44,            -- walk forward
  ["屈みＩＮＯＵＴ"] = 45,  -- crouch (comes every frame the stick is held down)
  ["必ガード"] = 46,
  ["強ガード"] = 47,
  ["弱ガード"] = 48,
  ["小弱ガード"] = 49,
  ["屈み必ガード"] = 50,
  ["屈み強ガード"] = 51,
  ["屈み弱ガード"] = 52,
  ["屈み小弱ガード"] = 53,
  ["攻撃Ｃ"] = 54,          -- the heavy attack
  ["攻撃Ｄ"] = 55,          -- the light attack
  ["地上固有技28"] = 58,    -- the special move
  ["頭ダメージ"] = 73,      -- struck high
  ["体ダメージ"] = 74,      -- struck in the body
  ["屈みダメージ"] = 75,    -- struck while crouching
}
local EV = GAME_EVENT

-- Image numbers of fighter/00.pcs (tools/fighter_sprites/README.md); the
-- frames of an action follow their first image.
local IMG = { idle = 0, walk = 2, jump_crouch = 6, jump_air = 7, jump_land = 8,
              attack = 9, hit = 12, spark = 14, crouch = 17, guard = 18, crouch_guard = 19,
              light = 20, special = 21, crouch_hit = 23, down = 24 }
-- The sound event of a blow (sound/f_00_se.bank).
local SOUND_BLOW = "f_00_blow"
-- Draw priorities: the spark in front of the figures.
local PRIORITY = { body = 10, spark = 20 }
-- Rectangle parameters in fighter/collision_table.lua, counted from 0 as
-- SetRect takes them: the rows of "common" come first (row 1, the push box;
-- row 3, the body; rows 4 and 5, the standing and the crouching guard), then
-- this bank's own rows (row 8, the light blow; row 9, the heavy one; row 11,
-- the projectile).
local RECT = { push = 0, body = 2, guard = 3, crouch_guard = 4, light = 7, attack = 8, projectile = 10 }

-- Action numbers. "attack" is the heavy attack, "hit" the standing damage.
local ACT = { idle = 1, walk = 2, jump = 3, attack = 4, hit = 5, spark = 6,
              crouch = 7, guard = 8, crouch_guard = 9, light = 10, special = 11, crouch_hit = 12,
              projectile = 13, burst = 14, down = 15 }

-- Move numbers, counted from 0 as SetMoveVx and SetMoveVy take them. World
-- units: x to the front of the figure, y up, the ground at 0.
local MOVE = { stop = 0, walk = 1, jump = 2, knock_back = 3, drift_forward = 4, drift_back = 5, projectile = 6 }
local WALK_SPEED = 3
local JUMP_SPEED = 16      -- upward speed at take-off
local GRAVITY = 1          -- per frame; the figure is back down after
local AIR_FRAMES = 2 * JUMP_SPEED / GRAVITY + 1   -- 33 frames in the air
local KNOCK_BACK = 8
local DRIFT_SPEED = 2
-- A knocked-out fighter falls this long before it lies still.
local DOWN_FALL_FRAMES = 12
-- A guard holds the arms up this long after the last guarded blow.
local GUARD_FRAMES = 12
-- The light blow: frames before and after its three active frames, and its
-- rectangle (centre x, centre y, half width, half height): the jab's arm
-- out to the tip of the drawn fist (110 in front of the origin) and down
-- to the height of the straight punch, so that both punches reach the head
-- of a crouching opponent.
local LIGHT = { startup = 3, recovery = 8, x = 82, y = 154, w = 28, h = 18 }
-- The projectile: where the special move's release makes it (in front of
-- the palms), its speed, slow enough to jump over or guard, and its
-- rectangle around the centre of the ball.
local PROJECTILE = { x = 110, y = 140, speed = 4, w = 24, h = 20 }

-- The figure's image, at the object's position and natural size.
local function show(obj, image, priority)
  obj:SetImage(image, 0, 0, 1, 1, 0, priority or PRIORITY.body, 1, 1, 1, 1)
end
-- The push box: the two fighters' boxes never overlap, so neither walks
-- through the other (the collision pass pushes them apart). Its half width.
local PUSH_HALF_WIDTH = 28
-- The figure with its push box and its body rectangle (centre x, centre y,
-- half width, half height), which is where it can be struck.
local function body(obj, image)
  show(obj, image)
  obj:SetRect(RECT.push, 0, 100, PUSH_HALF_WIDTH, 100)
  obj:SetRect(RECT.body, 0, 100, 36, 100)
end
-- Crouching, both are lower.
local function low_body(obj, image)
  show(obj, image)
  obj:SetRect(RECT.push, 0, 60, PUSH_HALF_WIDTH, 60)
  obj:SetRect(RECT.body, 0, 60, 36, 60)
end
-- The projectile's ball of light (a spark image) with its attack rectangle.
local function ball(obj, image)
  show(obj, image, PRIORITY.spark)
  obj:SetRect(RECT.projectile, 0, 0, PROJECTILE.w, PROJECTILE.h)
end
-- Standing or walking, a fighter that holds the stick away from the
-- opponent guards: the guard rectangle in front of the body registers only
-- then (its row's hint), and a blow that meets it is guarded. The guard
-- events then raise the guard (the body's first state category, which
-- holds for the frame it is asked for).
local GUARD_CATEGORY = 1
local function stance(obj, image)
  body(obj, image)
  obj:SetRect(RECT.guard, 20, 110, 40, 110)
  obj:OverrideTransition(GUARD_CATEGORY)
end
local function low_stance(obj, image)
  low_body(obj, image)
  obj:SetRect(RECT.crouch_guard, 20, 66, 40, 66)
  obj:OverrideTransition(GUARD_CATEGORY)
end
local function stand_still(obj)
  obj:SetMoveVx(MOVE.stop)
  obj:SetMoveVy(MOVE.stop)
end

actions = {
  -- idle: breathing in and out, for ever.
  [ACT.idle] = {
    name = "idle",
    { 30, stand_still, function(obj) stance(obj, IMG.idle) end, 0 },
    { 30, nil, function(obj) stance(obj, IMG.idle + 1) end, 30 },
    1,
  },
  -- walk: four steps of a walking loop at a steady speed to the front.
  [ACT.walk] = {
    name = "walk",
    { 8, function(obj) obj:SetMoveVx(MOVE.walk) end, function(obj) stance(obj, IMG.walk) end, 0 },
    { 8, nil, function(obj) stance(obj, IMG.walk + 1) end, 8 },
    { 8, nil, function(obj) stance(obj, IMG.walk + 2) end, 16 },
    { 8, nil, function(obj) stance(obj, IMG.walk + 3) end, 24 },
    1,
  },
  -- jump: crouch, rise and fall under gravity, land on the ground. The
  -- sideways move is left as the state that started the jump set it.
  [ACT.jump] = {
    name = "jump",
    { 4, function(obj) obj:SetMoveVy(MOVE.stop) end, function(obj) body(obj, IMG.jump_crouch) end },
    { AIR_FRAMES, function(obj) obj:SetMoveVy(MOVE.jump) end, function(obj) body(obj, IMG.jump_air) end },
    { 6, function(obj)
        stand_still(obj)
        obj:Opt_07(0)   -- exactly on the ground
      end,
      function(obj) body(obj, IMG.jump_land) end },
  },
  -- attack: wind-up, the punch with its attack rectangle and a spark at
  -- the fist, recovery. The rectangle reaches the tip of the drawn fist
  -- (128 in front of the origin): a punch that is seen to touch strikes.
  [ACT.attack] = {
    name = "attack",
    { 6, stand_still, function(obj) body(obj, IMG.attack) end },
    { 4, function(obj)
        obj:CreateSound(SOUND_BLOW)
        obj:CreateEffect(0, ACT.spark, 112, 150)
      end,
      function(obj)
        body(obj, IMG.attack + 1)
        obj:SetRect(RECT.attack, 90, 150, 38, 14)
      end },
    { 10, nil, function(obj) body(obj, IMG.attack + 2) end },
  },
  -- hit: thrown back by a knock-back that dies away, then reeling.
  [ACT.hit] = {
    name = "hit",
    { 8, function(obj) obj:SetMoveVx(MOVE.knock_back) end, function(obj) body(obj, IMG.hit) end },
    { 12, nil, function(obj) body(obj, IMG.hit + 1) end },
  },
  -- spark: the hit spark's three frames; an effect ends with it.
  [ACT.spark] = {
    name = "spark",
    { 3, nil, function(obj) show(obj, IMG.spark, PRIORITY.spark) end },
    { 3, nil, function(obj) show(obj, IMG.spark + 1, PRIORITY.spark) end },
    { 3, nil, function(obj) show(obj, IMG.spark + 2, PRIORITY.spark) end },
  },
  -- crouch: held for as long as the stick is.
  [ACT.crouch] = {
    name = "crouch",
    { 60, stand_still, function(obj) low_stance(obj, IMG.crouch) end, 0 },
    1,
  },
  -- guard: arms up while a blow comes or is being guarded.
  [ACT.guard] = {
    name = "guard",
    { GUARD_FRAMES, stand_still, function(obj) stance(obj, IMG.guard) end },
  },
  [ACT.crouch_guard] = {
    name = "crouch guard",
    { GUARD_FRAMES, stand_still, function(obj) low_stance(obj, IMG.crouch_guard) end },
  },
  -- light: a quick blow from the stance with its attack rectangle.
  [ACT.light] = {
    name = "light",
    { LIGHT.startup, stand_still, function(obj) body(obj, IMG.idle) end },
    { 3, function(obj) obj:CreateSound(SOUND_BLOW) end,
      function(obj)
        body(obj, IMG.light)
        obj:SetRect(RECT.light, LIGHT.x, LIGHT.y, LIGHT.w, LIGHT.h)
      end },
    { LIGHT.recovery, nil, function(obj) body(obj, IMG.idle) end },
  },
  -- special: gathering, then the release, which throws the projectile
  -- from the palms.
  [ACT.special] = {
    name = "special",
    { 10, stand_still, function(obj) body(obj, IMG.special) end },
    { 8, function(obj)
        obj:CreateSound(SOUND_BLOW)
        obj:CreateObject("projectile", PROJECTILE.x, PROJECTILE.y)
      end,
      function(obj) body(obj, IMG.special + 1) end },
    { 14, nil, function(obj) body(obj, IMG.special + 1) end },
  },
  -- projectile: the ball flickers as it flies to the front, for as long as
  -- it lives (it is removed once far out of view).
  [ACT.projectile] = {
    name = "projectile",
    { 4, function(obj) obj:SetMoveVx(MOVE.projectile) end, function(obj) ball(obj, IMG.spark + 1) end, 0 },
    { 4, nil, function(obj) ball(obj, IMG.spark) end, 4 },
    1,
  },
  -- burst: where the ball struck or was guarded, it bursts in place.
  [ACT.burst] = {
    name = "burst",
    { 4, stand_still, function(obj) show(obj, IMG.spark + 1, PRIORITY.spark) end },
    { 4, nil, function(obj) show(obj, IMG.spark + 2, PRIORITY.spark) end },
  },
  -- crouch hit: knocked back on the heels, then crouching again.
  [ACT.crouch_hit] = {
    name = "crouch hit",
    { 8, function(obj) obj:SetMoveVx(MOVE.knock_back) end, function(obj) low_body(obj, IMG.crouch_hit) end },
    { 8, nil, function(obj) low_body(obj, IMG.crouch_hit) end },
  },
  -- down: knocked out, thrown off the feet and sliding back on the ground,
  -- then lying still. The lying cell loops, so the action never ends by
  -- itself: the state that chose it decides how long the fighter lies. No
  -- rectangles: a fighter that is down is neither struck nor pushed.
  [ACT.down] = {
    name = "down",
    { DOWN_FALL_FRAMES, function(obj)
        obj:SetMoveVx(MOVE.knock_back)
        obj:SetMoveVy(MOVE.stop)
        obj:Opt_07(0)   -- on the ground, also when the blow came in the air
      end,
      function(obj) show(obj, IMG.down) end, 0 },
    { 60, stand_still, function(obj) show(obj, IMG.down + 1) end, DOWN_FALL_FRAMES },
    2,
  },
}

-- Each move is {init, update}: both take the velocity component and return
-- the new one; a second result true mirrors the move when the last blow
-- came from behind.
local function constant(speed)
  return function() return speed end
end
moves = {
  [MOVE.stop + 1] = { constant(0), constant(0) },
  [MOVE.walk + 1] = { constant(WALK_SPEED), constant(WALK_SPEED) },
  [MOVE.jump + 1] = { constant(JUMP_SPEED), function(vy) return vy - GRAVITY end },
  [MOVE.knock_back + 1] = {
    function() return -KNOCK_BACK, true end,
    function(vx) return math.min(vx + 0.5, 0), true end,
  },
  [MOVE.drift_forward + 1] = { constant(DRIFT_SPEED), constant(DRIFT_SPEED) },
  [MOVE.drift_back + 1] = { constant(-DRIFT_SPEED), constant(-DRIFT_SPEED) },
  [MOVE.projectile + 1] = { constant(PROJECTILE.speed), constant(PROJECTILE.speed) },
}

variables = {}

-- body: states are numbered as their behaviours; a transition table maps
-- an event number to the next state. The controller posts "アイドル" on
-- every frame the stick is neutral, which ends walking and crouching; the
-- command table posts the moves ("前進", "屈みＩＮＯＵＴ", "垂直Ｊ", the
-- attacks), the controller the guards, and a blow that lands the damage.
local BODY = { idle = 1, walk = 2, jump = 3, attack = 4, hit = 5, crouch = 6, guard = 7, crouch_guard = 8,
               light = 9, special = 10, crouch_hit = 11, down = 12, down_held = 13 }

-- A struck fighter takes its damage action: the crouching one when it was
-- crouching or the blow was low.
local function struck(state, low)
  local damage = low and BODY.crouch_hit or BODY.hit
  state[EV["頭ダメージ"]] = damage
  state[EV["体ダメージ"]] = damage
  state[EV["屈みダメージ"]] = BODY.crouch_hit
  return state
end
-- From the stance every move can start, and a fighter whose opponent
-- stands behind it turns round ("振り向き" comes every frame until it does;
-- the idle and crouch behaviours face the opponent). Coming back to the
-- stance ends a combo taken (action option 1): the count stops at the hits
-- that landed while the fighter could not act.
local function free(state, low)
  state.option = { 1 }
  state[EV["振り向き"]] = low and BODY.crouch or BODY.idle
  state[EV["前進"]] = BODY.walk
  state[EV["屈みＩＮＯＵＴ"]] = BODY.crouch
  state[EV["垂直Ｊ"]] = BODY.jump
  state[EV["攻撃Ｃ"]] = BODY.attack
  state[EV["攻撃Ｄ"]] = BODY.light
  state[EV["地上固有技28"]] = BODY.special
  return struck(state, low)
end
-- An action that runs out goes on to `next`.
local function until_end(name, next, low)
  return struck({ name = name, [EV["アクション終了"]] = next }, low)
end

-- A state that the special move leaves at once.
local function cancel_into_special(state)
  state[EV["地上固有技28"]] = BODY.special
  return state
end

local body_states = {
  [BODY.idle] = free({ name = "idle" }),
  -- Walking lasts until the stick comes back to neutral.
  [BODY.walk] = free({ name = "walk", [EV["アイドル"]] = BODY.idle }),
  [BODY.crouch] = free({ name = "crouch", [EV["アイドル"]] = BODY.idle }, true),
  [BODY.jump] = until_end("jump", BODY.idle),
  [BODY.attack] = until_end("attack", BODY.idle),
  -- The special cancels the light blow: its motion ends on the button that
  -- also throws the light blow, and both events arrive in one frame.
  [BODY.light] = cancel_into_special(until_end("light", BODY.idle)),
  [BODY.special] = until_end("special", BODY.idle),
  [BODY.hit] = { name = "hit", [EV["アクション終了"]] = BODY.idle },
  [BODY.crouch_hit] = { name = "crouch hit", [EV["アクション終了"]] = BODY.crouch },
  [BODY.guard] = until_end("guard", BODY.idle),
  [BODY.crouch_guard] = until_end("crouch guard", BODY.crouch, true),
}
-- Walking and crouching go on as their events keep coming.
body_states[BODY.walk][EV["前進"]] = nil
body_states[BODY.crouch][EV["屈みＩＮＯＵＴ"]] = nil

-- A knock-out puts the fighter down from whatever it was doing. The
-- knock-out events come every frame while its health is gone and hold it
-- there, keeping the action's time so that it goes on lying; they come
-- before "ニュートラル" (smaller numbers first), which the held fighters get
-- every frame between rounds. So once the next round has restored its
-- health, the first frame without a knock-out event stands it up.
local KNOCK_OUT_EVENTS = { "強攻撃Ｋ．Ｏ", "削りＫ．Ｏ" }
local function down(name)
  local state = { name = name, [EV["ニュートラル"]] = BODY.idle }
  for _, event in ipairs(KNOCK_OUT_EVENTS) do state[EV[event]] = BODY.down_held end
  return state
end
for _, state in pairs(body_states) do
  for _, event in ipairs(KNOCK_OUT_EVENTS) do state[EV[event]] = BODY.down end
end
body_states[BODY.down] = down("down")
body_states[BODY.down_held] = down("down held")

-- The eight guard events form the guard category of the state machine: the
-- four standing ones raise the standing guard, the four crouching ones the
-- crouching guard.
local GUARD_EVENTS = { "必ガード", "強ガード", "弱ガード", "小弱ガード" }
local CROUCH_GUARD_EVENTS = { "屈み必ガード", "屈み強ガード", "屈み弱ガード", "屈み小弱ガード" }
local function on_guard(standing, crouching)
  local category = {}
  for _, name in ipairs(GUARD_EVENTS) do category[EV[name]] = standing end
  for _, name in ipairs(CROUCH_GUARD_EVENTS) do category[EV[name]] = crouching end
  return category
end

local body_object = {
  states = body_states,
  behaviors = {
    [BODY.idle] = function(obj)
      obj:Opt_01()   -- face the opponent
      return ACT.idle
    end,
    [BODY.walk] = function(obj) return ACT.walk end,
    [BODY.jump] = function(obj)
      obj:SetMoveVx(MOVE.stop)   -- straight up
      return ACT.jump
    end,
    [BODY.attack] = function(obj) return ACT.attack end,
    [BODY.hit] = function(obj) return ACT.hit end,
    [BODY.crouch] = function(obj)
      obj:Opt_01()
      return ACT.crouch
    end,
    [BODY.guard] = function(obj) return ACT.guard end,
    [BODY.crouch_guard] = function(obj) return ACT.crouch_guard end,
    [BODY.light] = function(obj) return ACT.light end,
    [BODY.special] = function(obj) return ACT.special end,
    [BODY.crouch_hit] = function(obj) return ACT.crouch_hit end,
    [BODY.down] = function(obj) return ACT.down end,
    [BODY.down_held] = function(obj) return ACT.down, true end,
  },
  stateCategories = { on_guard(BODY.guard, BODY.crouch_guard) },
}

-- demo: idle, walk, jump, attack, hit, spark, and again. Finished actions
-- move on at "アクション終了"; the loops (idle and walk) are held for a
-- number of frames by a chain of states that each "アイドル" (one per
-- frame while nothing else happens) advances by one.
local DEMO_HOLD = { idle = 120, walk = 96 }
local demo_states, demo_behaviors = {}, {}
local function add_state(name, behavior)
  demo_states[#demo_states + 1] = { name = name }
  demo_behaviors[#demo_states] = behavior
  return #demo_states
end
-- A state that starts the action and then holds it for the given number of
-- frames before it goes on to the state `next` (filled in later).
local function held(name, behavior, frames)
  local first = add_state(name, behavior)
  local last = first
  for i = 2, frames do
    local state = add_state(name .. " " .. i)
    demo_states[last][EV["アイドル"]] = state
    last = state
  end
  return first, last
end

local DEMO = {}
DEMO.idle, DEMO.idle_last = held("idle", function(obj)
  -- Every lap starts on the ground in the middle of the room.
  obj:Opt_12(0)
  obj:Opt_07(0)
  return ACT.idle
end, DEMO_HOLD.idle)
DEMO.walk, DEMO.walk_last = held("walk", function(obj) return ACT.walk end, DEMO_HOLD.walk)
DEMO.jump = add_state("jump", function(obj)
  -- Straight up, or drifting to the front or the back. A handle without
  -- RandomSelect answers -1: straight up then.
  local pick = obj:RandomSelect(2, 1, 1)
  if pick == 3 then
    obj:SetMoveVx(MOVE.drift_forward)
  elseif pick == 4 then
    obj:SetMoveVx(MOVE.drift_back)
  else
    obj:SetMoveVx(MOVE.stop)
  end
  return ACT.jump
end)
DEMO.attack = add_state("attack", function(obj) return ACT.attack end)
DEMO.hit = add_state("hit", function(obj) return ACT.hit end)
DEMO.spark = add_state("spark", function(obj) return ACT.spark end)

demo_states[DEMO.idle_last][EV["アイドル"]] = DEMO.walk
demo_states[DEMO.walk_last][EV["アイドル"]] = DEMO.jump
demo_states[DEMO.jump][EV["アクション終了"]] = DEMO.attack
demo_states[DEMO.attack][EV["アクション終了"]] = DEMO.hit
demo_states[DEMO.hit][EV["アクション終了"]] = DEMO.spark
demo_states[DEMO.spark][EV["アクション終了"]] = DEMO.idle

-- projectile: flies until it strikes or is guarded, then bursts and is
-- gone (its last state has no transitions, which ends an object made by
-- another). The battle sends it event -1 once it is far out of view, which
-- ends it as well.
local SHOT = { fly = 1, burst = 2, gone = 3 }
local projectile_object = {
  states = {
    [SHOT.fly] = { name = "fly", [EV["ヒット"]] = SHOT.burst, [EV["ガードされた"]] = SHOT.burst },
    [SHOT.burst] = { name = "burst", [EV["アクション終了"]] = SHOT.gone },
  },
  behaviors = {
    [SHOT.fly] = function(obj) return ACT.projectile end,
    [SHOT.burst] = function(obj) return ACT.burst end,
  },
}

objects = {
  [""] = body_object,
  body = body_object,
  demo = { states = demo_states, behaviors = demo_behaviors },
  projectile = projectile_object,
}
