-- The result screen's node script (ui/result.gfx beside it). The movie
-- reports here once every score is shown; the report goes into the node's
-- "control" table, which the game script reads.
function ResultShown()
  game.SetControlData("shown", true)
end

return {}
