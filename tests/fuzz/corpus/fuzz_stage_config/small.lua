BattleField{ FG = Scrolls{ Scroll{ Panel{ Image{} } } },
  BG = Scrolls{ Scroll{ ScrollRateX = 0.5, XMOVE = { METHOD = 'sin', AMPLITUDE = 4, WAVE_LENGTH = 60 },
    YMOVE = { METHOD = 'sowtooth', AMPLITUDE = 2 }, TRANSLATE = { METHOD = 'rotate', PHASE = 45, ANGULAR_RATE = 1 },
    Panel{ Image{} }, Objects{ Object{ ID = 'a' } } } } }
