-- The scene configuration: draw methods, render targets, shader parameters
-- and scene classes, all stored in the table SceneConfig. Reading a field of
-- SceneConfig that does not exist is an error, so a misspelt name fails
-- where it is used.

-- Draw methods: shaders shader/<vsh>.vso and shader/<psh>.pso, the vertex
-- layout (p2: two floats of position, n4: a colour of four bytes) and the
-- render states (defaults: no blending, no depth test, colour written).
SceneConfig.DeclDrawMethod{
  disp_test_mode = { vdecl = "p2n4", vsh = "disp_test_mode", psh = "disp_test_mode" },
  -- Animation-object sprites: the sprite container's vertex stream
  -- (position, then two groups of four bytes), drawn over what is there
  -- (source alpha blending: blend factors 3 and 5).
  anim_sprite = { vdecl = "p2u4u4", vsh = "anim_sprite", psh = "anim_sprite",
                  blend_cs = 3, blend_cd = 5 },
}

-- Battle shader parameters, rewritten every frame once the game starts: the
-- camera's fighter, background and zoom projections and its capture delta,
-- and the background colour effects' colour matrix and the front and
-- foreground colour multipliers.
SceneConfig.battle_projection_fighter = SceneConfig.NewShaderMatrix()
SceneConfig.battle_projection_bg = SceneConfig.NewShaderMatrix()
SceneConfig.battle_projection_zoom = SceneConfig.NewShaderMatrix()
SceneConfig.battle_ccmode_capture_delta = SceneConfig.NewShaderFloat4()
SceneConfig.battle_bg_colorize = SceneConfig.NewShaderMatrix()
SceneConfig.battle_front_colormul = SceneConfig.NewShaderFloat4(1, 1, 1, 1)
SceneConfig.battle_fg_colormul = SceneConfig.NewShaderFloat4(1, 1, 1, 1)

-- Scenes: a scene class lists node constructors (each called with its
-- parameter table when the scene is created). The boot starts basic_scene;
-- the game script starts and disposes the others.
SceneConfig.basic_scene = SceneConfig.DeclScene{
  SceneConfig.TestModeNode{ test_kind = 0 }, -- four colour ramps
  resident = true,
}

SceneConfig.grid_scene = SceneConfig.DeclScene{
  SceneConfig.TestModeNode{ test_kind = 1 }, -- a grid with a centre square
}

-- The battle: both sides' fighters (the characters their controllers hold)
-- with the shared hit effects. It loads the fighters' banks and sound banks
-- when it is created and runs once they are in.
SceneConfig.battle_scene = SceneConfig.DeclScene{
  SceneConfig.BattlerNode{},
}
