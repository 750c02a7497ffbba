// A program that does nothing: it carries the executable's resources so that
// a test can read them back from a built file.
int main() { return 0; }
