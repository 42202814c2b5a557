CREATE FOREIGN TABLE gold.remote (
    id integer,
    name text NOT NULL
)
SERVER "Gold Server"
OPTIONS (
    schema_name 'far',
    table_name 'it''s'
);
ALTER TABLE ONLY gold.remote ALTER COLUMN id SET (pg_attver=N);
ALTER FOREIGN TABLE gold.remote ALTER COLUMN id OPTIONS (
    column_name 'ID'
);
ALTER TABLE ONLY gold.remote ALTER COLUMN name SET (pg_attver=N);
