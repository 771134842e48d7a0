-- Stage drawing parameters. CurrentSetting returns the setting of the stage
-- on screen: its shadows and the rectangles of its screen captures.
SceneConfig.BGParams = {
  settings = {
    default = {
      shadow_thin_rate = 0.5,
      shadow_drop = {
        { 8, -4, SceneConfig.Color(0, 0, 0, 0.5) }, -- x, y, colour
      },
      screen_capture = {
        full = { x = 0, y = 0, width = 2, height = 2, rotate = 0 },
      },
    },
  },
}

function SceneConfig.BGParams.CurrentSetting()
  return SceneConfig.BGParams.settings.default
end
