CREATE TABLE gold.indexed (
    id integer NOT NULL,
    name text,
    payload text,
    ratio double precision
);
ALTER TABLE ONLY gold.indexed ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.indexed ALTER COLUMN name SET STATISTICS 500;
ALTER TABLE ONLY gold.indexed ALTER COLUMN name SET (pg_attver=N);
ALTER TABLE ONLY gold.indexed ALTER COLUMN payload SET STORAGE EXTERNAL;
ALTER TABLE ONLY gold.indexed ALTER COLUMN payload SET (pg_attver=N);
ALTER TABLE ONLY gold.indexed ALTER COLUMN ratio SET (pg_attver=N, n_distinct=100);
CREATE INDEX indexed_expr ON gold.indexed USING btree (lower(name), ((ratio * (2)::double precision))) INCLUDE (payload) WITH (fillfactor='70');
ALTER INDEX gold.indexed_expr ALTER COLUMN 2 SET STATISTICS 250;
COMMENT ON INDEX gold.indexed_expr IS 'by expression';
CREATE UNIQUE INDEX indexed_id ON gold.indexed USING btree (id);

ALTER TABLE gold.indexed CLUSTER ON indexed_id;

ALTER TABLE ONLY gold.indexed REPLICA IDENTITY USING INDEX indexed_id;
CREATE INDEX indexed_partial ON gold.indexed USING btree (name) WHERE (ratio > (0.5)::double precision);
