-- The ending movie's node script (ui/congratulations.gfx beside it). The
-- movie reports here which ending type it shows and when it has faded out;
-- the reports go into the node's "control" table, which the game script
-- reads.
function EndingShown(rank)
  game.SetControlData("type", rank)
end

function EndingFadedOut()
  game.SetControlData("faded_out", true)
end

return {}
