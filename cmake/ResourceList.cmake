tinselby_resource(PTMOD 183 assets/tune.mod)
