/*
 * The stand-in for what the orvik server adds to the PostgreSQL 15 interface:
 * the setting enable_backtrace, the function PartialLogUpdate, the product
 * answer of version() and the version the server reports to its clients
 * (server_version). Loaded through shared_preload_libraries, so that their
 * symbols are there when an extension that uses them is loaded.
 *
 * PartialLogUpdate imports nothing here: it appends a record of its arguments
 * and of the files that the import wrote (the temporary relation files and the
 * scratch directory "pg_wal/<label>", with their sizes, CRC-32C checksums and
 * modes) to "orvik_standin_partial_log_update" in the data directory, for tests
 * to read. The setting orvik_standin.partial_log_update_fault makes it fail
 * after the record: "error" raises an ERROR, "lock_scratch" takes the write
 * permission from the scratch directory's pg_xact, so that what is in it
 * cannot be removed.
 *
 * version() is replaced by the stand-in share (version.sql); the setting
 * orvik_standin.version, defined here, overrides its answer per cluster,
 * database or role.
 */
#include "postgres.h"

#include <ctype.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalog/pg_control.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/pg_list.h"
#include "port/pg_crc32c.h"
#include "storage/fd.h"
#include "utils/guc.h"

PG_MODULE_MAGIC;

typedef struct StandinRelFileNode
{
	uint32		spc_node;
	uint32		db_node;
	uint32		rel_node;
	uint32		reserved;
} StandinRelFileNode;

typedef struct StandinRelFileNodeWithDesc
{
	StandinRelFileNode node;
	uint32		rel_oid;
	uint32		toast_oid;
	uint32		owner_oid;
	uint8		relkind;
} StandinRelFileNodeWithDesc;

StaticAssertDecl(sizeof(StandinRelFileNode) == 16, "RelFileNode is 16 bytes");
StaticAssertDecl(sizeof(StandinRelFileNodeWithDesc) == 32, "RelFileNodeWithDesc is 32 bytes");

#define RECORD_FILE "orvik_standin_partial_log_update"
/* Bounds the listing, whatever the data directory holds. */
#define MAX_LISTED_FILES 100000

PGDLLEXPORT bool enable_backtrace = false;
static char *standin_version = NULL;
static char *partial_log_update_fault = NULL;

PGDLLEXPORT bool PartialLogUpdate(const StandinRelFileNode *remote_nodes,
								  const StandinRelFileNodeWithDesc *local_nodes,
								  uint32 count, uint64 start_lsn, uint32 start_timeline,
								  uint64 stop_lsn, uint32 stop_timeline,
								  const char *control_file, const char *label);

void		_PG_init(void);

void
_PG_init(void)
{
	/* The orvik server reports its own version, the one orvik -V prints. */
	SetConfigOption("server_version", "15.10", PGC_INTERNAL, PGC_S_OVERRIDE);
	DefineCustomBoolVariable("enable_backtrace",
							 "Writes a backtrace file for errors of extensions that support it.",
							 NULL,
							 &enable_backtrace,
							 false,
							 PGC_SUSET,
							 0,
							 NULL, NULL, NULL);
	DefineCustomStringVariable("orvik_standin.version",
							   "The whole answer of version() when not empty.",
							   NULL,
							   &standin_version,
							   "",
							   PGC_SUSET,
							   0,
							   NULL, NULL, NULL);
	DefineCustomStringVariable("orvik_standin.partial_log_update_fault",
							   "What PartialLogUpdate does wrong after its record: \"error\" or \"lock_scratch\".",
							   NULL,
							   &partial_log_update_fault,
							   "",
							   PGC_SUSET,
							   0,
							   NULL, NULL, NULL);
	MarkGUCPrefixReserved("orvik_standin");
}

static int
compare_names(const ListCell *a, const ListCell *b)
{
	return strcmp((const char *) lfirst(a), (const char *) lfirst(b));
}

/* CRC-32C of a whole file; false when it cannot be read. */
static bool
file_crc32c(const char *path, pg_crc32c *crc)
{
	static char buf[65536];
	int			fd;
	ssize_t		n;

	fd = OpenTransientFile(path, O_RDONLY | PG_BINARY);
	if (fd < 0)
		return false;
	INIT_CRC32C(*crc);
	while ((n = read(fd, buf, sizeof(buf))) > 0)
		COMP_CRC32C(*crc, buf, n);
	FIN_CRC32C(*crc);
	CloseTransientFile(fd);
	return n == 0;
}

/* A line "<kind> <path> <size> <crc32c> <mode>" for a regular file below DataDir. */
static char *
file_line(const char *kind, const char *rel, const struct stat *st)
{
	char		path[MAXPGPATH];
	pg_crc32c	crc;

	snprintf(path, sizeof(path), "%s/%s", DataDir, rel);
	if (!file_crc32c(path, &crc))
		return psprintf("%s_unreadable %s", kind, rel);
	return psprintf("%s %s %lld %08x %o", kind, rel, (long long) st->st_size, (unsigned) crc,
					(unsigned) (st->st_mode & 07777));
}

static bool
is_temp_relation_file(const char *name)
{
	const char *p = name;

	if (*p++ != 't' || !isdigit((unsigned char) *p))
		return false;
	while (isdigit((unsigned char) *p))
		p++;
	return *p == '_' && isdigit((unsigned char) p[1]);
}

/*
 * Calls visit(child_rel, name, stat) for every entry of DataDir/rel. Links are
 * followed only in pg_tblspc, whose entries link to the tablespaces.
 */
typedef void (*visit_fn) (const char *child_rel, const char *name, const struct stat *st, List **out);

static void
for_each_entry(const char *rel, visit_fn visit, List **out)
{
	char		path[MAXPGPATH];
	DIR		   *dir;
	struct dirent *de;

	snprintf(path, sizeof(path), "%s/%s", DataDir, rel);
	dir = AllocateDir(path);
	if (dir == NULL)
		return;
	while ((de = ReadDirExtended(dir, path, LOG)) != NULL)
	{
		char		child_rel[MAXPGPATH];
		char		child[MAXPGPATH];
		struct stat st;

		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;
		if (list_length(*out) >= MAX_LISTED_FILES)
			break;
		snprintf(child_rel, sizeof(child_rel), "%s/%s", rel, de->d_name);
		snprintf(child, sizeof(child), "%s/%s", DataDir, child_rel);
		if ((strcmp(rel, "pg_tblspc") == 0 ? stat(child, &st) : lstat(child, &st)) != 0)
			continue;
		visit(child_rel, de->d_name, &st, out);
	}
	FreeDir(dir);
}

/* Temporary relation files in one relation directory. */
static void
visit_relation_dir_entry(const char *child_rel, const char *name, const struct stat *st, List **out)
{
	if (S_ISREG(st->st_mode) && is_temp_relation_file(name))
		*out = lappend(*out, file_line("temp_file", child_rel, st));
}

/* base/<db> */
static void
visit_base_entry(const char *child_rel, const char *name, const struct stat *st, List **out)
{
	if (S_ISDIR(st->st_mode))
		for_each_entry(child_rel, visit_relation_dir_entry, out);
}

/* pg_tblspc/<spc>/<version dir> holds the relation directories of the databases. */
static void
visit_tablespace_version_entry(const char *child_rel, const char *name, const struct stat *st, List **out)
{
	if (S_ISDIR(st->st_mode))
		for_each_entry(child_rel, visit_base_entry, out);
}

static void
visit_tablespace_entry(const char *child_rel, const char *name, const struct stat *st, List **out)
{
	if (S_ISDIR(st->st_mode))
		for_each_entry(child_rel, visit_tablespace_version_entry, out);
}

/* Everything below the scratch directory: its subdirectories and files. */
static void
visit_scratch_entry(const char *child_rel, const char *name, const struct stat *st, List **out)
{
	if (S_ISDIR(st->st_mode))
	{
		*out = lappend(*out, psprintf("scratch_dir %s %o", child_rel, (unsigned) (st->st_mode & 07777)));
		for_each_entry(child_rel, visit_scratch_entry, out);
	}
	else if (S_ISREG(st->st_mode))
		*out = lappend(*out, file_line("scratch_file", child_rel, st));
}

/* A label that names one directory entry below pg_wal. */
static bool
is_plain_label(const char *label)
{
	return label != NULL && label[0] != '\0' && strchr(label, '/') == NULL &&
		strcmp(label, ".") != 0 && strcmp(label, "..") != 0 && strlen(label) < MAXPGPATH / 2;
}

/* Writes the lines in name order and frees them. */
static void
write_sorted(FILE *f, List *lines)
{
	ListCell   *lc;

	list_sort(lines, compare_names);
	foreach(lc, lines)
		fprintf(f, "%s\n", (const char *) lfirst(lc));
	list_free_deep(lines);
}

static void
write_listing(FILE *f, const char *label)
{
	List	   *files = NIL;
	char		scratch[MAXPGPATH];
	char		path[MAXPGPATH];
	struct stat st;

	for_each_entry("base", visit_base_entry, &files);
	for_each_entry("pg_tblspc", visit_tablespace_entry, &files);
	write_sorted(f, files);

	if (!is_plain_label(label))
	{
		fprintf(f, "scratch_missing\n");
		return;
	}
	snprintf(scratch, sizeof(scratch), "pg_wal/%s", label);
	snprintf(path, sizeof(path), "%s/%s", DataDir, scratch);
	if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
	{
		fprintf(f, "scratch_missing\n");
		return;
	}
	files = NIL;
	fprintf(f, "scratch %s %o\n", scratch, (unsigned) (st.st_mode & 07777));
	for_each_entry(scratch, visit_scratch_entry, &files);
	write_sorted(f, files);
}

/* The fault of orvik_standin.partial_log_update_fault, once the call is recorded. */
static void
fail_as_asked(const char *label)
{
	char		path[MAXPGPATH];

	if (partial_log_update_fault == NULL || partial_log_update_fault[0] == '\0')
		return;
	if (strcmp(partial_log_update_fault, "error") == 0)
		ereport(ERROR,
				(errmsg("stand-in PartialLogUpdate failed as asked")));
	if (strcmp(partial_log_update_fault, "lock_scratch") == 0 && is_plain_label(label))
	{
		snprintf(path, sizeof(path), "%s/pg_wal/%s/pg_xact", DataDir, label);
		if (chmod(path, S_IRUSR | S_IXUSR) != 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not change the mode of \"%s\": %m", path)));
	}
}

bool
PartialLogUpdate(const StandinRelFileNode *remote_nodes,
				 const StandinRelFileNodeWithDesc *local_nodes,
				 uint32 count, uint64 start_lsn, uint32 start_timeline,
				 uint64 stop_lsn, uint32 stop_timeline,
				 const char *control_file, const char *label)
{
	char		path[MAXPGPATH];
	FILE	   *f;
	uint32		i;

	snprintf(path, sizeof(path), "%s/%s", DataDir, RECORD_FILE);
	f = AllocateFile(path, "a");
	if (f == NULL)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open file \"%s\": %m", path)));

	fprintf(f, "call\ncount %u\n", count);
	for (i = 0; i < count; i++)
		fprintf(f, "remote %u %u %u %u %u\n", i, remote_nodes[i].spc_node, remote_nodes[i].db_node,
				remote_nodes[i].rel_node, remote_nodes[i].reserved);
	for (i = 0; i < count; i++)
		fprintf(f, "local %u %u %u %u %u %u %u %u %u\n", i, local_nodes[i].node.spc_node,
				local_nodes[i].node.db_node, local_nodes[i].node.rel_node, local_nodes[i].node.reserved,
				local_nodes[i].rel_oid, local_nodes[i].toast_oid, local_nodes[i].owner_oid,
				(unsigned) local_nodes[i].relkind);
	fprintf(f, "start_lsn %X/%X\nstart_timeline %u\nstop_lsn %X/%X\nstop_timeline %u\n",
			(uint32) (start_lsn >> 32), (uint32) start_lsn, start_timeline,
			(uint32) (stop_lsn >> 32), (uint32) stop_lsn, stop_timeline);
	fprintf(f, "control_file ");
	if (control_file != NULL)
		for (i = 0; i < sizeof(ControlFileData); i++)
			fprintf(f, "%02x", (unsigned char) control_file[i]);
	/* A label with a line break would end the line early: the listing shows it instead. */
	fprintf(f, "\nlabel %s\n", label != NULL && strpbrk(label, "\r\n") == NULL ? label : "");
	write_listing(f, label);
	fprintf(f, "end\n");

	if (FreeFile(f) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write file \"%s\": %m", path)));
	fail_as_asked(label);
	return true;
}
