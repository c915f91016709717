// A program that ends at once without showing anything: published as an
// update, it is a new launcher that never reports that it started.
int main()
{
    return 3;
}
