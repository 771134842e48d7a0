-- The computer player. Every computer-controlled fighter runs AIThread as a
-- coroutine of its own, resumed once per frame; before each resume
-- SetAvatar tells the script whose turn it is. The script reads the battle
-- through the ai functions and queues input with ai.OptOperate and
-- ai.Command, as if its fighter faced right.

local own_id = 0
local opponent_id = 0

function SetAvatar(own, opponent)
  own_id = own
  opponent_id = opponent
end

local function config()
  return Avatar_Config[own_id + 1] or Avatar_Config[1]
end

-- One decision a frame, taken only once the previous input has been played.
local function decide()
  local cfg = config()
  local distance = ai.Distance()
  if ai.OpponentAttackRect() == 1 and distance < cfg.retreat_range then
    ai.OptOperate("backward")
  elseif distance > cfg.attack_range then
    ai.OptOperate("forward")
  else
    local attack = ai.SelectSequence(cfg.attacks)
    if attack then
      ai.Command(attack, "none")
    end
  end
end

-- The training dummy does what the training menu's options ask
-- (TrainingModeOption, set through Battle.SetTrainingAIOption). ACTION:
-- "CPU" fights as above, "STAND" stands, "CROUCH" holds down. Told to
-- guard (GUARD "GUARD", "ONE_HIT_GUARD" or "ALL_GUARD"), it holds the
-- stick back, which keeps its guard up; with the last two the program also
-- lets that guard take blows of either height. With ACTION "PLAYER"
-- or while its keys are recorded or played back the program takes the
-- dummy's input elsewhere and this script's is not used.
local DUMMY_HOLDS = { CROUCH = "down" }
local DUMMY_GUARDS = { STAND = "backward", CROUCH = "down_backward" }
local GUARDING = { GUARD = true, ONE_HIT_GUARD = true, ALL_GUARD = true }

local function dummy_action()
  if not ai.IsTrainingMode() then
    return nil
  end
  local action = TrainingModeOption.ACTION
  if action == nil or action == "CPU" then
    return nil
  end
  return action
end

local function act_as_dummy(action)
  if GUARDING[TrainingModeOption.GUARD] and DUMMY_GUARDS[action] then
    ai.OptOperate(DUMMY_GUARDS[action])
  elseif DUMMY_HOLDS[action] then
    ai.OptOperate(DUMMY_HOLDS[action])
  end
end

function AIThread(work, memory)
  while true do
    if ai.IsOperationBufferEmpty() then
      local action = dummy_action()
      if action then
        act_as_dummy(action)
      else
        decide()
      end
    end
    coroutine.yield()
  end
end
