// Not yet built: start-up, the main loop and shut-down come with the start-up issue.
int main() { return 1; }
