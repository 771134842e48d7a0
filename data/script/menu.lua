-- The menus. None yet: the demo shows the monitor test pattern.
Menu = {}
