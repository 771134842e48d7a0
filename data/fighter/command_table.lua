-- Special-move commands of the demo fighters, read once at start into an
-- environment of its own (no globals, no libraries).
--
-- Strokes list the steps oldest first: digits are directions as the fighter
-- faces (6 forward, 4 back, 2 down, 8 up; 5 neutral), p k P K the buttons;
-- "," the next step, "|" the next step at least a frame later, "[n]" the
-- window of the steps that follow, "!" a fresh press, "^" a hold through the
-- window, "/" and "%" weak and strong rapid fire, "<...>" any one of.
-- A button pressed with a direction held needs that direction as its own
-- step before it ("6,p", not "6p").
--
-- event is the number of a named action event: its position in the
-- event_table of Game_event.lua.

local EVENT_BREAK_FALL = 19 -- "受け身"
local EVENT_JUMP = 29 -- "垂直Ｊ"
local EVENT_FORWARD = 44 -- "前進"
local EVENT_CROUCH = 45 -- "屈みＩＮＯＵＴ"
local EVENT_HEAVY = 54 -- "攻撃Ｃ"
local EVENT_LIGHT = 55 -- "攻撃Ｄ"
local EVENT_DASH = 43 -- "ダッシュ"
local EVENT_BACK_STEP = 42 -- "通常ＢＳ"
local EVENT_SKILL_28 = 58 -- "地上固有技28"
local EVENT_SKILL_29 = 59 -- "地上固有技29"
local EVENT_SKILL_30 = 60 -- "地上固有技30"
local EVENT_SKILL_31 = 61 -- "地上固有技31"

-- Every fighter.
command_table_common = {
  { NAME = "dash", stroke = "6,5,!6", event = EVENT_DASH, JudgeTime = 4, CommandRank = 1 },
  { NAME = "back step", stroke = "4,5,!4", event = EVENT_BACK_STEP, JudgeTime = 4, CommandRank = 1 },
  -- Any button; the window is always 6 frames.
  { NAME = "break fall", stroke = "<pkPK>", event = EVENT_BREAK_FALL, NotDelayInput = true },
  -- The plain moves, for as long as the stick is held.
  { NAME = "walk", stroke = "6", event = EVENT_FORWARD, JudgeTime = 1 },
  { NAME = "crouch", stroke = "2", event = EVENT_CROUCH, JudgeTime = 1 },
  { NAME = "jump", stroke = "!8", event = EVENT_JUMP, JudgeTime = 1 },
}

-- Demo fighter 0.
command_table_00 = {
  { NAME = "fireball", stroke = "2,3,6,p", event = EVENT_SKILL_28, JudgeTime = 8, CommandRank = 3,
    ToVewlix = 2 },
  { NAME = "charge punch", stroke = "[8]^4,6,p", event = EVENT_SKILL_29, JudgeTime = 8, CommandRank = 3 },
  { NAME = "flurry", stroke = "[10]/p", event = EVENT_SKILL_30, JudgeTime = 4, CommandRank = 2 },
  { NAME = "double strike", stroke = "pk", event = EVENT_SKILL_31, JudgeTime = 4, CommandRank = 2 },
  -- The plain blows: a jab and the straight punch, each on its punch
  -- button and on the kick button of the same strength.
  { NAME = "light punch", stroke = "!p", event = EVENT_LIGHT, JudgeTime = 1 },
  { NAME = "heavy punch", stroke = "!P", event = EVENT_HEAVY, JudgeTime = 1 },
  { NAME = "light kick", stroke = "!k", event = EVENT_LIGHT, JudgeTime = 1 },
  { NAME = "heavy kick", stroke = "!K", event = EVENT_HEAVY, JudgeTime = 1 },
}

-- Demo fighter 1.
command_table_01 = {
  { NAME = "wave kick", stroke = "2,3,6,k", event = EVENT_SKILL_28, JudgeTime = 8, CommandRank = 3,
    ToVewlix = 2 },
  { NAME = "rising kick", stroke = "[8]^2,8,k", event = EVENT_SKILL_29, JudgeTime = 8, CommandRank = 3 },
  { NAME = "rapid kick", stroke = "[10]%k", event = EVENT_SKILL_30, JudgeTime = 4, CommandRank = 2 },
  { NAME = "heavy double", stroke = "PK", event = EVENT_SKILL_31, JudgeTime = 4, CommandRank = 2 },
  -- The plain blows: a snap kick and the high kick, each on its kick
  -- button and on the punch button of the same strength.
  { NAME = "light kick", stroke = "!k", event = EVENT_LIGHT, JudgeTime = 1 },
  { NAME = "heavy kick", stroke = "!K", event = EVENT_HEAVY, JudgeTime = 1 },
  { NAME = "light punch", stroke = "!p", event = EVENT_LIGHT, JudgeTime = 1 },
  { NAME = "heavy punch", stroke = "!P", event = EVENT_HEAVY, JudgeTime = 1 },
}
