// Placeholder entry point; the simulator's server replaces it.
int main() { return 0; }
