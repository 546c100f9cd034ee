/* The start-up floor of a connecting run: what every `corvdesk-cli status` must do before its
 * first request, and nothing else. It links the same two libraries (libcurl and libsecret),
 * reads the same two entries from the Secret Service (service "corvdesk", entries "username"
 * and "password", as core/credentials/ stores them) and sets up the HTTP library (global init
 * and one transfer handle). No login, no stream, no report.
 *
 *   cc -O2 bench/startup_floor.c $(pkg-config --cflags --libs libcurl libsecret-1)
 *
 * bench/e2e_status.sh runs it beside the small account's `status` inside the same private
 * keyring and reports the ratio of the two. Exit status 0 when both entries were found. */
#include <curl/curl.h>
#include <libsecret/secret.h>

static const SecretSchema kSchema = {
    "corvdesk.Credential",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {NULL, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, NULL, NULL, NULL, NULL, NULL, NULL, NULL};

static int read_entry(const char* entry) {
    GError* error = NULL;
    gchar* value = secret_password_lookup_sync(&kSchema, NULL, &error, "service", "corvdesk",
                                               "entry", entry, NULL);
    if (error != NULL) g_error_free(error);
    const int found = value != NULL;
    secret_password_free(value);
    return found;
}

int main(void) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* transfer = curl_easy_init();
    const int found = read_entry("username") && read_entry("password");
    curl_easy_cleanup(transfer);
    return found && transfer != NULL ? 0 : 1;
}
