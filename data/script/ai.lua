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

function AIThread(work, memory)
  while true do
    if ai.IsOperationBufferEmpty() then
      decide()
    end
    coroutine.yield()
  end
end
