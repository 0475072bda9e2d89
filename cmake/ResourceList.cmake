# Resources built into the program: tinselby_resource(TYPE NUMBER file), one per line.
tinselby_resource(BITMAP 163 assets/font-strip.bmp)
tinselby_resource(BITMAP 164 assets/greeting-font-strip.bmp)
tinselby_resource(BITMAP 180 assets/snow-mask.bmp)
tinselby_resource(BITMAP 182 assets/snow-colour.bmp)
tinselby_resource(ICON 1 assets/icon-16.png)
tinselby_resource(ICON 2 assets/icon-32.png)
tinselby_resource(GROUP_ICON 101 assets/icon-group.bin)
tinselby_resource(PTMOD 183 assets/tune.mod)
