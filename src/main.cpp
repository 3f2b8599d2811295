// The program's entry: host options first, then the show.
int demoMain(int argc, char** argv);

int main(int argc, char** argv) { return demoMain(argc, argv); }
