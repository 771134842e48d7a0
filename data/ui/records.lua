-- The records' node script (ui/records.gfx beside it). The movie reports
-- what it shows once it has read it; the report goes into the node's
-- "control" table, which the game script reads.
function RecordsShown(play_time, player, level)
  game.SetControlData("play_time", play_time)
  game.SetControlData("player", player)
  game.SetControlData("level", level)
  game.SetControlData("shown", true)
end

return {}
