-- How the computer plays each demo fighter, read once at start into the AI
-- environment. Avatar_Config is indexed by character id + 1.
--
-- attack_range: closer than this (battle units, in front) the fighter
-- attacks; farther away it walks in. retreat_range: while the opponent's
-- attack is out and closer than this, it backs off. attacks: command names
-- of fighter/command_table.lua with their relative weights.

-- Demo fighter 00, the brawler.
Avatar_Config[1] = {
  attack_range = 140,
  retreat_range = 120,
  attacks = { ["double strike"] = 3, ["fireball"] = 1, ["flurry"] = 1 },
}

-- Demo fighter 01.
Avatar_Config[2] = {
  attack_range = 160,
  retreat_range = 130,
  attacks = { ["heavy double"] = 3, ["wave kick"] = 1, ["rapid kick"] = 1 },
}
