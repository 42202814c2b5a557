/*
 * The stand-in for what the orvik server adds to the PostgreSQL 15 interface:
 * the setting enable_backtrace, the function PartialLogUpdate and the version
 * the server reports to its clients (server_version). Loaded
 * through shared_preload_libraries, so that their symbols are there when an
 * extension that uses them is loaded.
 *
 * PartialLogUpdate imports nothing here: it appends a record of its arguments
 * and of the files of the data directory to "orvik_standin_partial_log_update"
 * in the data directory, for tests to read.
 */
#include "postgres.h"

#include <sys/stat.h>

#include "catalog/pg_control.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/pg_list.h"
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
}

static int
compare_names(const ListCell *a, const ListCell *b)
{
	return strcmp((const char *) lfirst(a), (const char *) lfirst(b));
}

/* Adds "path size" lines for every regular file below DataDir/rel. */
static void
list_files(const char *rel, List **out)
{
	char		path[MAXPGPATH];
	DIR		   *dir;
	struct dirent *de;

	snprintf(path, sizeof(path), "%s%s%s", DataDir, rel[0] ? "/" : "", rel);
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
		snprintf(child_rel, sizeof(child_rel), "%s%s%s", rel, rel[0] ? "/" : "", de->d_name);
		snprintf(child, sizeof(child), "%s/%s", DataDir, child_rel);
		if (lstat(child, &st) != 0)
			continue;
		if (S_ISDIR(st.st_mode))
			list_files(child_rel, out);
		else if (S_ISREG(st.st_mode))
			*out = lappend(*out, psprintf("file %s %lld", child_rel, (long long) st.st_size));
	}
	FreeDir(dir);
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
	List	   *files = NIL;
	ListCell   *lc;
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
	fprintf(f, "\nlabel %s\n", label != NULL ? label : "");

	list_files("", &files);
	list_sort(files, compare_names);
	foreach(lc, files)
		fprintf(f, "%s\n", (const char *) lfirst(lc));
	fprintf(f, "end\n");

	if (FreeFile(f) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write file \"%s\": %m", path)));
	list_free_deep(files);
	return true;
}
