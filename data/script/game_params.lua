-- Tuning values of the battle, read by the collision and fighter code.
GameParams = {
  Player = {
    -- Presses per second that the weak ("/") and strong ("%") rapid-fire
    -- steps of a command stroke ask for.
    command_weak_rapid_fire_rate = 4.0,
    command_strong_rapid_fire_rate = 8.0,
  },
}
