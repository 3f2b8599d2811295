int demoMain(int, char**) { return 0; }
