// Does nothing: the bare process start that the suite's benchmark measures
// against, where the system has no /bin/true.
int main() { return 0; }
