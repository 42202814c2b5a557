-- The catalog description of one relation that the round trip compares
-- between the source database and the database a script was replayed in.
-- Names and expressions come from the server's own deparse functions; OIDs,
-- transaction counters and column numbers are left out.
CREATE SCHEMA rt;

-- Column options without the server's own column version entry.
CREATE FUNCTION rt.user_options(opts text[]) RETURNS text LANGUAGE sql AS $$
  SELECT coalesce(string_agg(o, ',' ORDER BY o), '')
  FROM unnest(opts) AS o WHERE o NOT LIKE 'pg_attver=%'
$$;

CREATE FUNCTION rt.comment_of(classoid oid, objoid oid, subid integer) RETURNS text
LANGUAGE sql AS $$
  SELECT coalesce(' comment=' || quote_literal(description), '')
  FROM (SELECT NULL::text) AS nothing(x)
  LEFT JOIN pg_catalog.pg_description d
    ON d.classoid = $1 AND d.objoid = $2 AND d.objsubid = $3
$$;

CREATE FUNCTION rt.labels_of(classoid oid, objoid oid, subid integer) RETURNS text
LANGUAGE sql AS $$
  SELECT coalesce(string_agg(' label[' || provider || ']=' || quote_literal(label), '' ORDER BY provider), '')
  FROM pg_catalog.pg_seclabel
  WHERE classoid = $1 AND objoid = $2 AND objsubid = $3
$$;

CREATE FUNCTION rt.sequence_line(seq oid) RETURNS text LANGUAGE sql AS $$
  SELECT 'sequence ' || seq::regclass::text || ' ' || format_type(s.seqtypid, NULL)
         || ' start=' || s.seqstart || ' inc=' || s.seqincrement || ' min=' || s.seqmin
         || ' max=' || s.seqmax || ' cache=' || s.seqcache || ' cycle=' || s.seqcycle
         || ' persistence=' || c.relpersistence::text
         || coalesce((SELECT ' owned_by=' || a.attname || ' dep=' || d.deptype::text
                      FROM pg_catalog.pg_depend d
                      JOIN pg_catalog.pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid
                      WHERE d.classid = 'pg_class'::regclass AND d.objid = seq
                        AND d.refclassid = 'pg_class'::regclass AND d.deptype IN ('a', 'i')), '')
         || rt.comment_of('pg_class'::regclass, seq, 0) || rt.labels_of('pg_class'::regclass, seq, 0)
  FROM pg_catalog.pg_sequence s JOIN pg_catalog.pg_class c ON c.oid = s.seqrelid
  WHERE s.seqrelid = seq
$$;

CREATE FUNCTION rt.describe(rel regclass) RETURNS SETOF text LANGUAGE sql
SET search_path = '' AS $$
  SELECT 'relation ' || c.relkind::text || ' persistence=' || c.relpersistence::text
         || ' replident=' || c.relreplident::text || ' rls=' || c.relrowsecurity
         || ' force_rls=' || c.relforcerowsecurity || ' populated=' || c.relispopulated
         || CASE WHEN c.reloftype <> 0 THEN ' of=' || c.reloftype::regtype::text ELSE '' END
         || coalesce(' options=' || c.reloptions::text, '')
         || coalesce(' toast_options=' || t.reloptions::text, '')
         || coalesce(' partkey=' || pg_get_partkeydef(c.oid), '')
         || coalesce(' bound=' || pg_get_expr(c.relpartbound, c.oid), '')
         || coalesce(' server=' || fs.srvname || ' ftoptions=' || ft.ftoptions::text, '')
         || rt.comment_of('pg_class'::regclass, c.oid, 0) || rt.labels_of('pg_class'::regclass, c.oid, 0)
  FROM pg_catalog.pg_class c
  LEFT JOIN pg_catalog.pg_class t ON t.oid = c.reltoastrelid
  LEFT JOIN pg_catalog.pg_foreign_table ft ON ft.ftrelid = c.oid
  LEFT JOIN pg_catalog.pg_foreign_server fs ON fs.oid = ft.ftserver
  WHERE c.oid = rel
  UNION ALL
  SELECT 'view ' || pg_get_viewdef(rel) FROM pg_catalog.pg_class WHERE oid = rel AND relkind IN ('v', 'm')
  UNION ALL
  (SELECT 'parent ' || i.inhparent::regclass::text || ' seq=' || i.inhseqno
   FROM pg_catalog.pg_inherits i WHERE i.inhrelid = rel ORDER BY i.inhseqno)
  UNION ALL
  (SELECT 'column ' || a.attname || ' ' || format_type(a.atttypid, a.atttypmod)
          || ' notnull=' || a.attnotnull || ' local=' || a.attislocal || ' inhcount=' || a.attinhcount
          || coalesce(' identity=' || nullif(a.attidentity::text, ''), '')
          || coalesce(' generated=' || nullif(a.attgenerated::text, ''), '')
          || coalesce(' collation=' || (SELECT quote_ident(n.nspname) || '.' || quote_ident(co.collname)
                                        FROM pg_catalog.pg_collation co
                                        JOIN pg_catalog.pg_namespace n ON n.oid = co.collnamespace
                                        WHERE co.oid = a.attcollation AND a.attcollation <> ty.typcollation), '')
          || coalesce(' default=' || pg_get_expr(ad.adbin, ad.adrelid), '')
          || ' stattarget=' || a.attstattarget || ' storage=' || a.attstorage::text
          || ' options=' || rt.user_options(a.attoptions)
          || coalesce(' fdwoptions=' || a.attfdwoptions::text, '')
          || rt.comment_of('pg_class'::regclass, rel, a.attnum) || rt.labels_of('pg_class'::regclass, rel, a.attnum)
   FROM pg_catalog.pg_attribute a
   JOIN pg_catalog.pg_type ty ON ty.oid = a.atttypid
   LEFT JOIN pg_catalog.pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum
   WHERE a.attrelid = rel AND a.attnum > 0 AND NOT a.attisdropped
   ORDER BY a.attnum)
  UNION ALL
  (SELECT 'constraint ' || co.conname || ' ' || co.contype::text || ' '
          -- Foreign keys are added NOT VALID on purpose.
          || CASE WHEN co.contype = 'f' THEN regexp_replace(pg_get_constraintdef(co.oid), ' NOT VALID$', '')
                  ELSE pg_get_constraintdef(co.oid) END
          || ' local=' || co.conislocal || ' inhcount=' || co.coninhcount
          || CASE WHEN co.contype = 'c' AND co.conislocal THEN ' validated=' || co.convalidated ELSE '' END
          || rt.comment_of('pg_constraint'::regclass, co.oid, 0)
   FROM pg_catalog.pg_constraint co WHERE co.conrelid = rel ORDER BY co.conname)
  UNION ALL
  (SELECT 'index ' || pg_get_indexdef(i.indexrelid) || ' clustered=' || i.indisclustered
          || ' replident=' || i.indisreplident
          || coalesce(' options=' || x.reloptions::text, '')
          || coalesce((SELECT ' stats=' || string_agg(attnum || ':' || attstattarget, ',' ORDER BY attnum)
                       FROM pg_catalog.pg_attribute WHERE attrelid = i.indexrelid AND attstattarget >= 0), '')
          || rt.comment_of('pg_class'::regclass, i.indexrelid, 0)
   FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class x ON x.oid = i.indexrelid
   WHERE i.indrelid = rel ORDER BY x.relname)
  UNION ALL
  (SELECT 'trigger ' || pg_get_triggerdef(tg.oid) || ' enabled=' || tg.tgenabled::text
          || rt.comment_of('pg_trigger'::regclass, tg.oid, 0)
   FROM pg_catalog.pg_trigger tg WHERE tg.tgrelid = rel AND NOT tg.tgisinternal ORDER BY tg.tgname)
  UNION ALL
  -- The internal triggers of the relation's constraints, wherever they are;
  -- their names carry OIDs.
  (SELECT 'internal trigger ' || co.conname || ' on ' || tg.tgrelid::regclass::text
          || ' ' || tg.tgfoid::regproc::text || ' enabled=' || tg.tgenabled::text
   FROM pg_catalog.pg_trigger tg JOIN pg_catalog.pg_constraint co ON co.oid = tg.tgconstraint
   WHERE co.conrelid = rel AND tg.tgisinternal ORDER BY 1)
  UNION ALL
  (SELECT rt.sequence_line(d.objid)
   FROM pg_catalog.pg_depend d JOIN pg_catalog.pg_class s ON s.oid = d.objid
   WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass
     AND d.refobjid = rel AND d.deptype IN ('a', 'i') AND s.relkind = 'S'
   ORDER BY s.relname)
  UNION ALL
  SELECT rt.sequence_line(rel) FROM pg_catalog.pg_class WHERE oid = rel AND relkind = 'S'
$$;
